#include "desktop/string_literal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brask::desktop {
namespace {

struct LiteralCase {
    std::string literal;
    Result<std::string> text;
};

std::string shown(const Result<std::string>& text) { return text ? "text: " + *text : "refused: " + text.error(); }

// Escapes are decoded to UTF-8, a surrogate pair to its character; a lone
// surrogate keeps its escape; anything a JSON literal cannot hold is refused.
TEST(StringLiteral, ReadsTheTextALiteralStandsFor) {
    const LiteralCase cases[] = {
        {R"("")", ""},
        {"\"plain \xC3\xA9 \xF0\x9F\x98\x80\"", "plain \xC3\xA9 \xF0\x9F\x98\x80"},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC\ud83d\ude00")", "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {R"("a\u0000b")", std::string("a\0b", 3)},
        {R"("a\ud800b")", R"(a\ud800b)"},
        {R"("\udc00\ud800")", R"(\udc00\ud800)"},
        {R"("\ud800\ud800\udc00")", "\\ud800\xF0\x90\x80\x80"},
        {R"("\ud800\u0041")", R"(\ud800A)"},
        // Raw backslashes before a lone surrogate: after an even run it is still in
        // its string; an odd run ends in a backslash that escapes it, which JSON has
        // not, while its escape would turn that into an escaped backslash.
        {R"("\\\\\ud800")", R"(\\\ud800)"},
        {R"("\\\ud800")", fail("A string literal holds a backslash before a lone surrogate")},
        {R"("\u005c\ud800")", fail("A string literal holds a backslash before a lone surrogate")},
        {"", fail("Not a string literal")},
        {"\"", fail("Not a string literal")},
        {"abc", fail("Not a string literal")},
        {R"("abc" )", fail("Not a string literal")},
        {R"("a"b")", fail("A string literal holds an unescaped quote or control character")},
        {"\"a\nb\"", fail("A string literal holds an unescaped quote or control character")},
        {R"("a\")", fail("A string literal ends in a backslash")},
        {R"("a\x")", fail("A string literal holds an invalid escape")},
        {R"("a\u12")", fail("A string literal holds an invalid escape")},
        {R"("a\u12g4")", fail("A string literal holds an invalid escape")},
    };
    for (const LiteralCase& c : cases) {
        SCOPED_TRACE(c.literal);
        EXPECT_EQ(shown(read_string_literal(c.literal)), shown(c.text));
    }
}

}  // namespace
}  // namespace brask::desktop
