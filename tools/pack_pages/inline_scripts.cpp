/*
 * Collects the bodies of inline scripts by one forward scan: inline_scripts finds the next
 * "<script" in any case, skipping comments that open earlier, read_tag walks the opening tag to
 * its '>' noting any src attribute, and the text up to the next "</script" is kept when there is
 * no src. An unclosed comment, tag or script ends the scan with what was found so far.
 */
#include "inline_scripts.hpp"

#include <algorithm>
#include <cctype>

namespace brask::pack {
namespace {

// Casting to unsigned char keeps negative chars out of tolower and isspace, where they are
// undefined.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
bool space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Position of `needle` (lower case) in `text` from `from`, ignoring case.
std::size_t find_nocase(std::string_view text, std::string_view needle, std::size_t from) {
    // `from` is clamped so the start never passes the end. Only the text side is lowered, so
    // `needle` must already be lower case.
    auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())),
                          text.end(), needle.begin(), needle.end(),
                          [](char a, char b) { return lower(a) == b; });
    return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

struct OpeningTag {
    bool has_src = false;
    // Left at npos when the input ends before any '>' outside a quoted value.
    std::size_t end = std::string_view::npos;  // just past '>'
};

// Reads the attributes of a tag whose name ends at `pos`.
OpeningTag read_tag(std::string_view html, std::size_t pos) {
    OpeningTag tag;
    while (pos < html.size()) {
        while (pos < html.size() && (space(html[pos]) || html[pos] == '/')) ++pos;
        if (pos >= html.size()) break;
        if (html[pos] == '>') {
            tag.end = pos + 1;
            return tag;
        }
        std::size_t name_start = pos;
        while (pos < html.size() && !space(html[pos]) && html[pos] != '=' && html[pos] != '>' &&
               html[pos] != '/')
            ++pos;
        std::string name;
        // Lower-casing makes "SRC" count, and a bare src with no value counts too.
        for (char c : html.substr(name_start, pos - name_start)) name += lower(c);
        if (name == "src") tag.has_src = true;
        while (pos < html.size() && space(html[pos])) ++pos;
        if (pos < html.size() && html[pos] == '=') {
            ++pos;
            while (pos < html.size() && space(html[pos])) ++pos;
            // A quoted value is skipped whole, so a '>' inside quotes does not end the tag. An
            // unmatched quote eats the rest of the input.
            if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
                std::size_t close = html.find(html[pos], pos + 1);
                pos = close == std::string_view::npos ? html.size() : close + 1;
            } else {
                while (pos < html.size() && !space(html[pos]) && html[pos] != '>') ++pos;
            }
        }
    }
    return tag;
}

}  // namespace

std::vector<std::string> inline_scripts(std::string_view html) {
    std::vector<std::string> scripts;
    std::size_t pos = 0;
    while (pos < html.size()) {
        std::size_t comment = html.find("<!--", pos);
        std::size_t script = find_nocase(html, "<script", pos);
        if (script == std::string_view::npos) break;
        // When no comment is found, npos is never less than script, so this branch is skipped.
        if (comment < script) {
            // Searching from comment+4 keeps "<!-->" from closing itself.
            std::size_t close = html.find("-->", comment + 4);
            if (close == std::string_view::npos) break;
            pos = close + 3;
            continue;
        }
        // Seven is the length of "<script".
        std::size_t after_name = script + 7;
        // For "<scripts>" the character here is 's', so scanning resumes after the name.
        if (after_name < html.size() && !space(html[after_name]) && html[after_name] != '>' &&
            html[after_name] != '/') {
            pos = after_name;  // another element, e.g. <scripts>
            continue;
        }
        OpeningTag tag = read_tag(html, after_name);
        if (tag.end == std::string_view::npos) break;
        std::size_t close = find_nocase(html, "</script", tag.end);
        if (close == std::string_view::npos) break;
        // For "<script>a()</script>" the tag ends at 8 and the close is at 11, giving "a()".
        if (!tag.has_src) scripts.emplace_back(html.substr(tag.end, close - tag.end));
        // Skips "</script" only, and the following '>' is scanned as plain text.
        pos = close + 8;
    }
    return scripts;
}

}  // namespace brask::pack
