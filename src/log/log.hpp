#pragma once
// The one logging facility of the program. Any thread may write; a line below the
// level gate or the target's filter costs a comparison and is never formatted.
//
//   log::info(log::kShell, "Channel (baked in): {}", channel);
#include <fmt/format.h>

#include <string>
#include <string_view>

namespace brask::log {

// Most to least severe; the numbers are the native order.
enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// The module targets of the program's own code.
inline constexpr std::string_view kShell = "app_lib";
inline constexpr std::string_view kPatcher = "app_lib::patcher";
inline constexpr std::string_view kLauncher = "app_lib::launcher";

// True when a line of this level and target passes the gate and the filters.
bool enabled(Level level, std::string_view target);

// Writes one already formatted message (checks `enabled` itself).
void write(Level level, std::string_view target, std::string_view message);

template <class... Args>
void emit(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (!enabled(level, target)) return;
    write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... a) { emit(Level::Error, target, f, std::forward<Args>(a)...); }
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... a) { emit(Level::Warn, target, f, std::forward<Args>(a)...); }
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... a) { emit(Level::Info, target, f, std::forward<Args>(a)...); }
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... a) { emit(Level::Debug, target, f, std::forward<Args>(a)...); }

}  // namespace brask::log
