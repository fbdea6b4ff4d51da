/*
 * Maps the web page's log calls onto the facility, converting the page's level number and building
 * a webview target.
 */
#include "log/page.hpp"

#include <string>

namespace brask::log {

std::optional<Level> page_level(int level) {
    if (level < 1 || level > 5) return std::nullopt;
    // The page's scale runs the other way: page 1 becomes 5 (Trace) and page 5 becomes 1 (Error).
    return static_cast<Level>(6 - level);
}

std::string page_target(std::optional<std::string_view> location) {
    if (!location) return "webview";
    return fmt::format("webview:{}", *location);
}

void write_from_page(int level, std::string_view message, std::optional<std::string_view> location) {
    const auto native = page_level(level);
    if (!native) return;
    write(*native, page_target(location), message);
}

}  // namespace brask::log
