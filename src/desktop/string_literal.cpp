#include "desktop/string_literal.hpp"

#include <optional>

namespace brask::desktop {
namespace {

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The unit of the escape \uXXXX at the start of `text`, if one is there.
std::optional<unsigned> unicode_escape(std::string_view text) {
    if (text.size() < 6 || text[0] != '\\' || text[1] != 'u') return std::nullopt;
    unsigned unit = 0;
    for (char digit : text.substr(2, 4)) {
        const unsigned lower = static_cast<unsigned char>(digit) | 0x20u;
        if (digit >= '0' && digit <= '9') unit = unit * 16 + static_cast<unsigned>(digit - '0');
        else if (lower >= 'a' && lower <= 'f') unit = unit * 16 + (lower - 'a' + 10);
        else return std::nullopt;
    }
    return unit;
}

void append_utf8(std::string& out, unsigned code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// Whether `text` ends with an odd run of backslashes, the last of which would
// take what follows as its escape.
bool ends_in_open_backslash(std::string_view text) {
    const std::size_t kept = text.find_last_not_of('\\');
    const std::size_t run = text.size() - (kept == std::string_view::npos ? 0 : kept + 1);
    return run % 2 == 1;
}

// The character an escape \<letter> stands for, other than \u.
std::optional<char> simple_escape(char letter) {
    switch (letter) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return std::nullopt;
    }
}

}  // namespace

Result<std::string> read_string_literal(std::string_view literal) {
    if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return fail("Not a string literal");
    std::string_view rest = literal.substr(1, literal.size() - 2);
    std::string text;
    text.reserve(rest.size());
    while (!rest.empty()) {
        // Plain bytes are taken in runs, up to the next escape or a byte a literal never holds.
        std::size_t plain = 0;
        while (plain < rest.size() && rest[plain] != '\\' && rest[plain] != '"' &&
               static_cast<unsigned char>(rest[plain]) >= 0x20)
            ++plain;
        text.append(rest.substr(0, plain));
        rest.remove_prefix(plain);
        if (rest.empty()) break;
        if (rest[0] != '\\') return fail("A string literal holds an unescaped quote or control character");
        if (rest.size() < 2) return fail("A string literal ends in a backslash");
        if (auto character = simple_escape(rest[1])) {
            text += *character;
            rest.remove_prefix(2);
            continue;
        }
        const auto unit = unicode_escape(rest);
        if (!unit) return fail("A string literal holds an invalid escape");
        if (is_high_surrogate(*unit)) {
            if (auto next = unicode_escape(rest.substr(6)); next && is_low_surrogate(*next)) {
                append_utf8(text, 0x10000 + ((*unit - 0xD800) << 10) + (*next - 0xDC00));
                rest.remove_prefix(12);
                continue;
            }
        }
        if (is_high_surrogate(*unit) || is_low_surrogate(*unit)) {
            if (ends_in_open_backslash(text)) return fail("A string literal holds a backslash before a lone surrogate");
            text.append(rest.substr(0, 6));
        } else {
            append_utf8(text, *unit);
        }
        rest.remove_prefix(6);
    }
    return text;
}

}  // namespace brask::desktop
