// Windows in their own colours from the moment they map, on the X server and
// D-Bus session that the test command starts around this program.
#include "paint_watch.hpp"
#include "support/program.hpp"
#include "support/temp_dir.hpp"
#include "support/user_folders.hpp"
#include "support/wait.hpp"
#include "support/x11_windows.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using brask::bench::Clock;
using brask::bench::Frame;
using brask::bench::PaintWatch;
using brask::testing::Program;

constexpr std::uint32_t kMainColour = 0x2E2320;
constexpr std::uint32_t kSplashColour = 0x3B2220;

// What a window showed from its map until its page appeared: the colours of the
// pictures that were a plain fill, and whether the page appeared.
struct FirstMoments {
    bool mapped = false;
    int frames = 0;
    std::set<std::uint32_t> fills;
    bool page_appeared = false;
};

FirstMoments photograph(PaintWatch& watch, int width, int height, Clock::time_point deadline) {
    FirstMoments seen;
    auto window = watch.wait_for_map(width, height, deadline);
    if (!window) return seen;
    seen.mapped = true;
    auto page = watch.grab_until(*window, deadline, [&](const Frame& frame) {
        ++seen.frames;
        if (frame.has_content()) return true;
        seen.fills.insert(frame.pixels.front());
        return false;
    });
    seen.page_appeared = page.has_value();
    return seen;
}

std::string hex(const std::set<std::uint32_t>& colours) {
    std::string text;
    for (std::uint32_t colour : colours) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, " #%06X", colour);
        text += buffer;
    }
    return text;
}

class WindowPaint : public ::testing::Test {
protected:
    brask::testing::TempDir temp_{"brask-window-paint"};
    const fs::path root_ = temp_.path();
    std::map<std::string, std::string> env_ = brask::testing::private_user_folders(root_);
};

// From the first picture after the map until the page shows, the splash window
// is #3B2220 and the main window #2E2320: never the theme's grey, never black.
TEST_F(WindowPaint, EachWindowShowsItsOwnColourUntilItsPageAppears) {
    PaintWatch watch;  // listening before the program starts
    fs::path program = brask::testing::copy_program(BRASK_LAUNCHER, root_ / "program");
    Program launcher(program, {}, program.parent_path(), env_);
    ASSERT_TRUE(launcher.started());
    const auto deadline = Clock::now() + 90s;

    FirstMoments splash = photograph(watch, 150, 150, deadline);
    FirstMoments main_window = photograph(watch, 814, 486, deadline);

    // The main page may hand over before the splash has drawn its animation: the
    // splash window then closes having shown its colour alone.
    ASSERT_TRUE(splash.mapped) << launcher.standard_error();
    EXPECT_TRUE(splash.fills.empty() || splash.fills == std::set{kSplashColour})
        << "the splash window showed" << hex(splash.fills) << " over " << splash.frames << " pictures";
    ASSERT_TRUE(main_window.mapped) << launcher.standard_error();
    EXPECT_TRUE(main_window.page_appeared);
    EXPECT_TRUE(main_window.fills.empty() || main_window.fills == std::set{kMainColour})
        << "the main window showed" << hex(main_window.fills) << " over " << main_window.frames << " pictures";
}

// A page is laid out and drawn while its window is still hidden, so its window
// shows a finished picture when it is shown, not an empty one.
TEST_F(WindowPaint, PagesAreDrawnWhileTheirWindowsAreHidden) {
    fs::path folder = root_ / "hidden";
    fs::create_directories(folder);
    Program app(BRASK_WINDOW_PAINT_APP, {folder.string()}, folder, env_);
    ASSERT_TRUE(app.started());
    const fs::path log = folder / "logs" / "brask.log";
    auto drawn = [&](const std::string& page) {
        return brask::testing::read_file(log).find(R"(RESULT drawn {"page":")" + page + R"(","visibility":"visible"})") !=
               std::string::npos;
    };
    EXPECT_TRUE(brask::testing::wait_until([&] { return drawn("/index.html") && drawn("/splashscreen.html"); }, 60s))
        << brask::testing::read_file(log) << app.standard_error();
    // Neither page asked for its window: both stay hidden.
    EXPECT_EQ(brask::testing::viewable_windows("814x486").size(), 0u);
    EXPECT_EQ(brask::testing::viewable_windows("150x150").size(), 0u);
}

}  // namespace
