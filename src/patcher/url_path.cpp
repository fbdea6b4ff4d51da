/*
 * Turns a game file name into the path part of its address, one byte at a time.
 */
#include "patcher/url_path.hpp"

namespace brask::patcher {

namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string encode_url_path(std::string_view file_name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(file_name.size());
    for (char ch : file_name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '/' || c == '\\') {
            out += '/';
        } else if (is_unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            // Writes the high nibble and then the low nibble in capital hex, so a space (0x20)
            // becomes "%20" and the byte 0xC3 becomes "%C3".
            out += kHex[c >> 4];
            out += kHex[c & 0x0f];
        }
    }
    return out;
}

}  // namespace brask::patcher
