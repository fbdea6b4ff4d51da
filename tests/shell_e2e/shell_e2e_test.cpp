// End-to-end runs of the program and of the shell with a test page set, on the
// X server and D-Bus session that the test command starts around this program.
#include "shell_e2e.hpp"
#include "support/program.hpp"
#include "support/test_http_server.hpp"
#include "support/temp_dir.hpp"
#include "support/user_folders.hpp"
#include "support/wait.hpp"
#include "support/x11_windows.hpp"
#include "xdnd_drop.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using brask::testing::Program;
using brask::testing::read_file;
using brask::testing::viewable_windows;
using brask::testing::wait_until;

TEST_F(ShellE2e, PagesReachCommandsOperationsAndEventsThroughTheBridge) {
    fs::path folder = root_ / "bridge";
    fs::create_directories(folder);
    Program app(BRASK_SHELL_TEST_APP, {folder.string()}, folder, env_);
    ASSERT_TRUE(app.started());
    fs::path log = folder / "logs" / "brask.log";
    ASSERT_TRUE(wait_until([&] { return read_file(log).find("RESULT done") != std::string::npos; }, 60s))
        << read_file(log) << app.standard_error();
    auto results = page_results(read_file(log));

    EXPECT_EQ(results["version"], json({{"ok", "0.2.25"}}));
    EXPECT_EQ(results["channel"], json({{"ok", "live"}}));
    // Failures reach the page as the error text itself.
    EXPECT_EQ(results["capitalised"], json({{"error", "Command Fetch_news not found"}, {"type", "string"}}));
    EXPECT_EQ(results["trailing-space"], json({{"error", "Command get_app_version  not found"}, {"type", "string"}}));
    EXPECT_EQ(results["unprovided"],
              json({{"error", "The operation plugin:path|join is not provided by this launcher"}, {"type", "string"}}));
    EXPECT_EQ(results["hide"], json({{"error", "Command plugin:window|hide not allowed by ACL"}, {"type", "string"}}));
    // The policy header admits the page's own inline script by its hash only.
    EXPECT_EQ(results["inline-with-hash"], json(true));
    EXPECT_EQ(results["inline-without-hash"], json(false));

    const json& event = results["event"];
    ASSERT_TRUE(event.is_object()) << event;
    EXPECT_EQ(event["message"]["event"], "remote-config-updated");
    EXPECT_EQ(event["message"]["id"], event["eventId"]);
    EXPECT_GE(event["message"]["payload"]["tick"].get<int>(), 1);
    EXPECT_EQ(event["unlisten"], json({{"ok", nullptr}}));

    // close_splashscreen closed the splash window and showed the main one.
    EXPECT_EQ(results["task"], json({{"ok", {{"game_name", ""}, {"game_version", ""}, {"game_binary", ""},
                                             {"delete", json::array()}, {"news", nullptr}}}}));
    EXPECT_EQ(results["news"], json({{"ok", nullptr}}));
    EXPECT_EQ(results["game-installed"], json({{"ok", false}}));
    EXPECT_EQ(results["show"], json({{"ok", nullptr}}));
    EXPECT_TRUE(wait_until([] { return viewable_windows("814x486").size() == 1; }, 10s));
    EXPECT_EQ(viewable_windows("150x150").size(), 0u);
    app.stop();

    // The next run finds the page's local storage and restarts the program, which
    // ends through "plugin:process|exit".
    fs::path next_folder = root_ / "bridge-again";
    fs::create_directories(next_folder);
    Program next(BRASK_SHELL_TEST_APP, {next_folder.string()}, next_folder, env_);
    EXPECT_EQ(next.wait_for_exit(60s), std::optional<int>(7)) << next.standard_error();
    auto next_results = page_results(read_file(next_folder / "logs" / "brask.log"));
    EXPECT_EQ(next_results["stored"], json("first"));
    EXPECT_EQ(next_results["restarted"], json(true));
    EXPECT_FALSE(next_results.contains("restart")) << "the restart answered: " << next_results["restart"];
}

// A link dropped on a page is taken by the shell: the page stays and the dropped
// address is never opened in the window.
TEST_F(ShellE2e, ADroppedLinkLeavesThePageInPlace) {
    brask::testing::TestHttpServer server;
    server.serve("/dropped", "<html>not the launcher</html>");
    fs::path folder = root_ / "drop";
    fs::create_directories(folder);
    Program app(BRASK_SHELL_TEST_APP, {folder.string()}, folder, env_);
    fs::path log = folder / "logs" / "brask.log";
    ASSERT_TRUE(wait_until([&] { return read_file(log).find("RESULT done") != std::string::npos; }, 60s))
        << read_file(log) << app.standard_error();
    std::vector<std::string> shown;
    ASSERT_TRUE(wait_until([&] { return (shown = viewable_windows("814x486")).size() == 1; }, 10s));

    // The main window is centred on the 1280x800 screen.
    ASSERT_TRUE(brask::testing::drop_uri(shown[0], 640, 400, server.url("/dropped")));
    EXPECT_FALSE(wait_until([&] { return server.request_count("/dropped") > 0; }, 3s));
}

TEST_F(ShellE2e, ProgramShowsItsMainWindowAndASecondStartHandsOver) {
    fs::path first = program_folder("first", BRASK_LAUNCHER);
    Program program(first, {}, first.parent_path(), env_);
    ASSERT_TRUE(program.started());
    // The splash page hands over to the main window by itself.
    ASSERT_TRUE(wait_until([] { return viewable_windows("814x486").size() == 1; }, 30s)) << program.standard_error();
    EXPECT_EQ(viewable_windows("150x150").size(), 0u);
    std::this_thread::sleep_for(1s);  // let the page paint
    EXPECT_TRUE(brask::testing::save_screenshot("root", fs::path(BRASK_SCREENSHOT_DIR) / "shell_e2e_main.png"));

    std::string program_log = read_file(first.parent_path() / "logs" / "brask.log");
    EXPECT_TRUE(program_log.starts_with("[")) << program_log;
    EXPECT_NE(program_log.substr(0, program_log.find('\n')).find("[app_lib][INFO] Channel (baked in): live"),
              std::string::npos)
        << program_log;

    fs::path second = program_folder("second", BRASK_LAUNCHER);
    Program again(second, {"--from-second"}, second.parent_path(), env_);
    EXPECT_EQ(again.wait_for_exit(15s), std::optional<int>(0));
    EXPECT_FALSE(fs::exists(second.parent_path() / "logs" / "brask.log"));
    std::string user_lines = read_file(user_log());
    EXPECT_EQ(user_lines.find("Channel (baked in)"), user_lines.rfind("Channel (baked in)"));
    EXPECT_FALSE(program.wait_for_exit(0ms)) << "the first instance ended";
}

TEST_F(ShellE2e, StartUpFailuresStopWithStatus101) {
    // A malformed channel text stops the program before any window exists.
    fs::path bad = program_folder("bad-channel", BRASK_BAD_CHANNEL_LAUNCHER);
    Program bad_channel(bad, {}, bad.parent_path(), env_);
    EXPECT_EQ(bad_channel.wait_for_exit(30s), std::optional<int>(101));
    EXPECT_NE(bad_channel.standard_error().find("channels.json is malformed at compile time"), std::string::npos)
        << bad_channel.standard_error();

    // A program folder where `logs` is a file: the log folder cannot be made, and
    // standard error says so, with the system's reason, before the product's line.
    fs::path blocked = program_folder("blocked", BRASK_LAUNCHER);
    // The program names its folder as the kernel gives it: without links.
    const fs::path blocked_logs = fs::canonical(blocked.parent_path()) / "logs";
    brask::testing::write_file(blocked_logs, "not a folder");
    std::error_code system_reason;
    fs::create_directories(blocked_logs, system_reason);
    ASSERT_TRUE(system_reason) << "the file at " << blocked_logs << " should stop a folder there";
    Program no_logs(blocked, {}, blocked.parent_path(), env_);
    EXPECT_EQ(no_logs.wait_for_exit(30s), std::optional<int>(101));
    const std::string no_logs_error = no_logs.standard_error();
    const std::size_t reason_at =
        no_logs_error.find("cannot create log folder " + blocked_logs.string() + ": " + system_reason.message());
    const std::size_t product_line_at = no_logs_error.find("error while running Brask");
    EXPECT_NE(reason_at, std::string::npos) << no_logs_error;
    EXPECT_NE(product_line_at, std::string::npos) << no_logs_error;
    EXPECT_LT(reason_at, product_line_at) << no_logs_error;
    EXPECT_EQ(viewable_windows("814x486").size() + viewable_windows("150x150").size(), 0u);

    // No display to open: standard error keeps the product's line, and the log,
    // which exists by then, says what failed.
    fs::path headless = program_folder("headless", BRASK_LAUNCHER);
    auto no_display_env = env_;
    no_display_env["DISPLAY"] = ":65000";
    no_display_env["WAYLAND_DISPLAY"] = "";
    Program no_display(headless, {}, headless.parent_path(), no_display_env);
    EXPECT_EQ(no_display.wait_for_exit(30s), std::optional<int>(101));
    EXPECT_NE(no_display.standard_error().find("error while running Brask"), std::string::npos)
        << no_display.standard_error();
    std::string log = read_file(headless.parent_path() / "logs" / "brask.log");
    EXPECT_NE(log.find("[app_lib][ERROR] cannot open the display"), std::string::npos) << log;
}

}  // namespace
