// The tray menu's handler as the menu facility calls it: after a click on a check
// item, the item already shows its new mark.
#include "desktop/app.hpp"
#include "app/tray_handlers.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace brask {
namespace {

using testing::read_file;

class TrayMenu : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1); }

    std::filesystem::path settings() const { return config_ / "com.brask.launcher/settings.json"; }

    // A click on "Close to tray" that left the item with `mark`.
    void click_close_to_tray(bool mark) {
        (void)items_.close_to_tray.set_checked(mark);
        on_tray_menu_event(app_, state_, items_, "close_to_tray");
    }

    testing::TempDir config_{"brask-tray-menu"};
    desktop::App app_;
    AppState state_{"app"};
    TrayMenuItems items_{desktop::TrayMenuEntry::check("close_to_tray", "Close to tray", false)};
};

TEST_F(TrayMenu, EachCloseToTrayClickStoresAndSavesTheItemsNewMark) {
    click_close_to_tray(true);
    EXPECT_EQ(state_.close_to_tray.get(), true);
    EXPECT_EQ(read_file(settings()), "{\n  \"close_to_tray\": true\n}");

    click_close_to_tray(false);
    EXPECT_EQ(state_.close_to_tray.get(), false);
    EXPECT_EQ(read_file(settings()), "{\n  \"close_to_tray\": false\n}");
    EXPECT_EQ(items_.close_to_tray.checked(), false);
}

TEST_F(TrayMenu, APoisonedChoiceSavesNothingButTheMarkHasChanged) {
    try {
        (void)state_.close_to_tray.with([](bool&) -> void { throw std::runtime_error("task failed"); });
    } catch (const std::runtime_error&) {
    }
    click_close_to_tray(true);
    EXPECT_FALSE(std::filesystem::exists(settings()));
    EXPECT_EQ(items_.close_to_tray.checked(), true);
}

TEST_F(TrayMenu, IdsAreComparedExactly) {
    g_main_context_acquire(g_main_context_default());  // the shell's requests run at once
    for (const char* near_miss : {"Quit", "quit ", " quit", "close", "Close to tray", ""}) {
        on_tray_menu_event(app_, state_, items_, near_miss);
        EXPECT_FALSE(app_.quit_requested) << near_miss;
    }
    EXPECT_FALSE(std::filesystem::exists(settings()));

    app_.exit_code = 7;
    on_tray_menu_event(app_, state_, items_, "quit");
    EXPECT_TRUE(app_.quit_requested);
    EXPECT_EQ(app_.exit_code, 0);
    g_main_context_release(g_main_context_default());
}

}  // namespace
}  // namespace brask
