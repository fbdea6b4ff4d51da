# cmake -DINPUT=<file> -DOUTPUT=<cpp> -DSYMBOL=<name> -P EmbedText.cmake
# Writes <cpp> defining `extern const std::string_view brask::embedded::<name>`
# holding the bytes of <file> unchanged.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUTPUT}"
"// Generated from ${INPUT}; do not edit.\n#include <string_view>\n"
"namespace brask::embedded {\n"
"static const char ${SYMBOL}_bytes[] = {${bytes} '\\0'};\n"
"extern const std::string_view ${SYMBOL}{${SYMBOL}_bytes, ${byte_count}};\n}\n")
