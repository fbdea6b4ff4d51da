#include "desktop/shell_link_rule.hpp"

#include <glib.h>

#include <string>

namespace brask::desktop {
namespace {

// Compiled once; GRegex works on UTF-8 with Unicode properties, so \w takes
// letters and digits of every script.
GRegex* link_pattern() {
    static GRegex* const pattern = g_regex_new(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)",
                                               G_REGEX_OPTIMIZE, G_REGEX_MATCH_DEFAULT, nullptr);
    return pattern;
}

}  // namespace

bool link_allowed(std::string_view url) {
    if (!g_utf8_validate(url.data(), static_cast<gssize>(url.size()), nullptr)) return false;
    std::string text(url);
    if (text.find('\0') != std::string::npos) return false;
    return g_regex_match(link_pattern(), text.c_str(), G_REGEX_MATCH_DEFAULT, nullptr);
}

}  // namespace brask::desktop
