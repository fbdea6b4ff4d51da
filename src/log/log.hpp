#pragma once
// The one logging facility of the program. Any thread may write; a line below the
// level gate or the target's filter costs a comparison and is never formatted.
//
//   log::info(log::kShell, "Channel (baked in): {}", channel);
//
// Lines are dropped until the facility is installed (log/install.hpp).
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

// The targets of the libraries whose lines pass only from Info up. A filter covers
// the name itself and every target below it ("curl" covers "curl::ssl").
inline constexpr std::string_view kHttpProtocol = "libsoup";  // HTTP protocol library (the web view's)
inline constexpr std::string_view kHttpUtility = "glib_net";  // its network utility library (glib-networking)
inline constexpr std::string_view kHttp2 = "nghttp2";         // HTTP/2
inline constexpr std::string_view kHttpClient = "curl";       // HTTP client (libcurl)
inline constexpr std::string_view kTls = "openssl";           // TLS
inline constexpr std::string_view kWindowing = "gtk";         // windowing (GTK, with "gtk::gdk")
inline constexpr std::string_view kWebView = "webkit";        // web view (WebKitGTK)
inline constexpr std::string_view kAsyncIo = "asio";          // the asynchronous runtime's I/O

// The target of the other GLib libraries' messages (GLib, GIO, GObject): Debug up.
inline constexpr std::string_view kGlib = "glib";

// The name of a level as a line shows it: "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

// True when a line of this level and target passes the gate and the filters.
bool enabled(Level level, std::string_view target);

// Writes one already formatted message (checks `enabled` itself). Never fails for
// the caller: a destination that cannot take the line is reported on stderr.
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
