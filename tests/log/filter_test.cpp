/*
 * Checks enabled, the level and target filter that every line passes. Its gate is process-wide
 * state, so each test sets the gate itself before asking.
 */
#include "log/filter.hpp"

#include <gtest/gtest.h>

namespace brask::log {
namespace {

TEST(LogFilter, ClosedGateDropsEverything) {
    close_gate();
    EXPECT_FALSE(enabled(Level::Error, kShell));
    EXPECT_FALSE(enabled(Level::Error, "webview"));
}

// Libraries pass from Info up, and any other target passes from Debug up. A library prefix matches
// only the whole name or a name followed by ::, so curlx and curl:x count as other targets.
TEST(LogFilter, LibrariesFromInfoEverythingElseFromDebug) {
    open_gate();
    const struct {
        Level level;
        std::string_view target;
        bool passes;
    } cases[] = {
        {Level::Debug, kShell, true},
        {Level::Debug, kPatcher, true},
        {Level::Debug, "webview:fn@brask://localhost/assets/x.js:5:19", true},
        {Level::Debug, "glib::gio", true},
        {Level::Trace, kShell, false},
        {Level::Trace, "webview", false},
        {Level::Debug, "curl", false},
        {Level::Debug, "curl::x", false},
        {Level::Info, "curl", true},
        {Level::Info, "curl::x", true},
        {Level::Error, "curl::x::y", true},
        {Level::Debug, "curlx", true},
        {Level::Debug, "curl:x", true},
        {Level::Debug, "gtk::gdk", false},
        {Level::Warn, "gtk::gdk", true},
        {Level::Debug, kHttpProtocol, false},
        {Level::Debug, kHttpUtility, false},
        {Level::Debug, kHttp2, false},
        {Level::Debug, kTls, false},
        {Level::Debug, kWebView, false},
        {Level::Debug, kAsyncIo, false},
        {Level::Trace, "curl", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(enabled(c.level, c.target), c.passes) << level_name(c.level) << " " << c.target;
    // Closing the gate again leaves it as the next test expects to find it.
    close_gate();
}

}  // namespace
}  // namespace brask::log
