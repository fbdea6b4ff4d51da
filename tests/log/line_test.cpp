/*
 * Checks format_line, which builds one log line from a level, a target, a message and a time
 * point. The time is printed in UTC to whole seconds, and the message is copied verbatim.
 */
#include "log/line.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace brask::log {
namespace {

using namespace std::chrono;

TEST(LogLine, StampIsUtcWhateverTheLocalZone) {
    // Nepal's offset of 5:45 changes both the hour and the minute of a local stamp.
    const char* previous = std::getenv("TZ");
    const std::string saved = previous ? previous : "";
    setenv("TZ", "NPT-5:45", 1);
    tzset();
    // The 999 milliseconds are cut off, not rounded, so the stamp shows 53 seconds, not 54.
    const auto when = sys_days{year{2025} / 3 / 14} + hours{9} + minutes{26} + seconds{53} + milliseconds{999};
    const std::string line = format_line(Level::Info, "app_lib", "Remote config loaded", when);
    // TZ is restored before asserting, so a failure cannot leak the zone into other tests.
    if (previous) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    EXPECT_EQ(line, "[2025-03-14][09:26:53][app_lib][INFO] Remote config loaded\n");
}

TEST(LogLine, LevelsAndPaddingAndLineFeedOnly) {
    const auto when = sys_days{year{2001} / 1 / 2} + hours{3} + minutes{4} + seconds{5};
    const struct {
        Level level;
        const char* expected;
    } cases[] = {
        {Level::Error, "[2001-01-02][03:04:05][t][ERROR] a\r\nb\n"},
        {Level::Warn, "[2001-01-02][03:04:05][t][WARN] a\r\nb\n"},
        {Level::Info, "[2001-01-02][03:04:05][t][INFO] a\r\nb\n"},
        {Level::Debug, "[2001-01-02][03:04:05][t][DEBUG] a\r\nb\n"},
        {Level::Trace, "[2001-01-02][03:04:05][t][TRACE] a\r\nb\n"},
    };
    // The CR LF inside the message is kept as it is. Only one line feed is added at the end.
    for (const auto& c : cases) EXPECT_EQ(format_line(c.level, "t", "a\r\nb", when), c.expected);
}

}  // namespace
}  // namespace brask::log
