#pragma once
// Lines that the web page forwards ("plugin:log|log").
#include "log/log.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace brask::log {

// The native level of a page level: 1 Trace, 2 Debug, 3 Info, 4 Warn, 5 Error.
// Nothing for any other number.
std::optional<Level> page_level(int level);

// "webview:" followed by the location, or "webview" without one.
std::string page_target(std::optional<std::string_view> location);

// Writes one page line at the page's level under its target; the message is
// written unchanged. A level outside 1..5 writes nothing (see `page_level`).
void write_from_page(int level, std::string_view message, std::optional<std::string_view> location);

}  // namespace brask::log
