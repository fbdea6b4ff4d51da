/*
 * Covers how GLib log calls are renamed, leveled and passed into the facility. glib_target
 * lowercases the domain and turns a dash into ::, and it files Gdk under gtk. glib_level folds
 * critical and fatal errors into Error and message into Info.
 */
#include "log/glib_route.hpp"

#include "log_folder.hpp"

#include <gmock/gmock.h>

namespace brask::log {
namespace {

using ::testing::HasSubstr;
using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

TEST(GlibRoute, DomainsAndLevels) {
    EXPECT_EQ(glib_target(nullptr), "glib");
    EXPECT_EQ(glib_target("Gtk"), "gtk");
    EXPECT_EQ(glib_target("Gdk"), "gtk::gdk");
    EXPECT_EQ(glib_target("WebKit"), "webkit");
    EXPECT_EQ(glib_target("GLib-GIO"), "glib::gio");
    EXPECT_EQ(glib_target("LIBDBUSMENU-GLIB"), "libdbusmenu::glib");
    EXPECT_EQ(glib_level(G_LOG_LEVEL_CRITICAL), Level::Error);
    EXPECT_EQ(glib_level(GLogLevelFlags(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL)), Level::Error);
    EXPECT_EQ(glib_level(G_LOG_LEVEL_WARNING), Level::Warn);
    EXPECT_EQ(glib_level(G_LOG_LEVEL_MESSAGE), Level::Info);
    EXPECT_EQ(glib_level(G_LOG_LEVEL_INFO), Level::Info);
    EXPECT_EQ(glib_level(G_LOG_LEVEL_DEBUG), Level::Debug);
}

using GlibRouteFacility = testing_support::LogFolder;

// One test, since GLib takes its writer once per process.
TEST_F(GlibRouteFacility, LibraryMessagesGoThroughTheFacility) {
    // This must come before any install, and it is done only once per process.
    route_glib_messages();

    // Before install GLib's own writer still shows warnings.
    CaptureStderr();
    CaptureStdout();
    g_log("Gtk", G_LOG_LEVEL_WARNING, "%s", "early warning");
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_THAT(GetCapturedStderr(), HasSubstr("early warning"));

    ASSERT_TRUE(install(setup()));
    // GLib drops its own debug messages unless G_MESSAGES_DEBUG asks for them, so this is set
    // before the debug calls.
    setenv("G_MESSAGES_DEBUG", "all", 1);
    CaptureStdout();
    g_log("Gtk", G_LOG_LEVEL_WARNING, "%s", "gtk warning");
    // This one passes GLib but is then dropped by the facility's filter.
    g_log("Gtk", G_LOG_LEVEL_DEBUG, "%s", "gtk debug");  // windowing: from Info up
    g_log("Gdk", G_LOG_LEVEL_MESSAGE, "%s", "gdk message");
    g_log("GLib-GIO", G_LOG_LEVEL_DEBUG, "%s", "gio debug");
    unsetenv("G_MESSAGES_DEBUG");
    // After the variable is removed, GLib discards this debug message before the facility sees it.
    g_log("GLib", G_LOG_LEVEL_DEBUG, "%s", "not asked for");
    const std::string out = GetCapturedStdout();

    EXPECT_THAT(out, HasSubstr("[gtk][WARN] gtk warning\n"));
    EXPECT_THAT(out, HasSubstr("[gtk::gdk][INFO] gdk message\n"));
    EXPECT_THAT(out, HasSubstr("[glib::gio][DEBUG] gio debug\n"));
    EXPECT_THAT(out, Not(HasSubstr("gtk debug")));
    EXPECT_THAT(out, Not(HasSubstr("not asked for")));
    // The program file holds exactly what standard output showed.
    EXPECT_EQ(testing_support::read_file(program_file()), out);
}

}  // namespace
}  // namespace brask::log
