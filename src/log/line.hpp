#pragma once
// The form of one log line:
//   [2025-03-14][09:26:53][app_lib][INFO] Remote config loaded\n
#include "log/log.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace brask::log {

// The line for a record written at `when`: the UTC time stamp to the second, the
// target and the level in brackets, a space, the message and one line feed.
std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point when);

}  // namespace brask::log
