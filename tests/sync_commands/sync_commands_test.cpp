#include "app/sync_commands.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "launcher/game_fixture.hpp"
#include "platform/process_spawn.hpp"

namespace brask {
namespace {

using namespace launcher::testing;
using nlohmann::json;

template <class T>
void poison(Guarded<T>& guarded) {
    try {
        guarded.with([](T&) -> int { throw std::runtime_error("failed inside"); });
    } catch (const std::runtime_error&) {
    }
}

void executable_script(const fs::path& file) {
    write_file(file, "#!/bin/sh\nexit 0\n");
    fs::permissions(file, fs::perms::owner_all);
}

TEST(FetchNews, AnswersTheStoredNews) {
    TempDir app;
    AppState state(app.path());
    EXPECT_EQ(fetch_news(state), json(nullptr)) << "null before any configuration";

    const json news = {{"slides_big", json::array({{{"image", "a.png"}}})}, {"slides_small", json::array()}};
    ASSERT_TRUE(state.remote_config.set(RemoteConfig{.news = news}));
    EXPECT_EQ(fetch_news(state), news);

    poison(state.remote_config);
    EXPECT_EQ(fetch_news(state), fail("poisoned lock: another task failed inside"));
}

TEST(InstalledChecks, LookForTheConfiguredFiles) {
    TempDir app;
    AppState state(app.path());
    EXPECT_EQ(is_game_installed(state), json(false));
    EXPECT_EQ(is_config_installed(state), json(false));

    write_file(app / "Brask.exe", "");
    write_file(app / "config.exe", "");
    EXPECT_EQ(is_game_installed(state), json(true)) << "no configuration yet: Brask.exe";
    EXPECT_EQ(is_config_installed(state), json(true));

    ASSERT_TRUE(state.remote_config.set(RemoteConfig{.game_binary = "Other.exe"}));
    EXPECT_EQ(is_game_installed(state), json(false)) << "the configured name is looked for";
    fs::create_directories(app / "Other.exe");
    EXPECT_EQ(is_game_installed(state), json(true)) << "a folder of that name counts";

    ASSERT_TRUE(state.remote_config.set(RemoteConfig{.game_binary = "bin\\Game"}));
    write_file(app / "bin" / "Game", "");
    EXPECT_EQ(is_game_installed(state), json(true)) << "server names use either separator";

    // A name leading out of the installation is never installed, even if it exists.
    write_file(app / "inside" / "x", "");
    ASSERT_TRUE(state.remote_config.set(RemoteConfig{.game_binary = "inside/../Brask.exe"}));
    EXPECT_EQ(is_game_installed(state), json(false));
    ASSERT_TRUE(state.remote_config.set(RemoteConfig{.game_binary = (app / "Brask.exe").string()}));
    EXPECT_EQ(is_game_installed(state), json(false));
}

TEST(LaunchConfig, StartsConfigExe) {
    TempDir app;
    AppState state(app.path());
    EXPECT_EQ(launch_config(state), fail("Config binary not found!"));

    executable_script(app / "config.exe");
    EXPECT_EQ(launch_config(state), json("Config launched successfully."));

    poison(state.install_dir);
    EXPECT_EQ(launch_config(state), fail("poisoned lock: another task failed inside"));
}

TEST(IsGameRunning, AsksAboutTheConfiguredGame) {
    TempDir app;
    AppState state(app.path());
    const std::string name = unique_name("Running");
    fs::path exe = install_stub(STUB_ALIVE, app.path(), name);
    write_file(app / "Brask.exe", "");  // so that games of other folders do not count
    EXPECT_EQ(is_game_running(state), json(false));

    auto pid = platform::spawn_program(exe, app.path());
    ASSERT_TRUE(pid);
    OwnedChild game(*pid);
    ASSERT_TRUE(wait_for_report(app.path()));
    EXPECT_EQ(is_game_running(state), json(false)) << "Brask.exe does not run";
    ASSERT_TRUE(state.remote_config.set(RemoteConfig{.game_binary = name}));
    EXPECT_EQ(is_game_running(state), json(true));
}

// The three questions about the installation have no answer with a poisoned
// lock: the program stops.
TEST(InstalledChecksDeathTest, PoisonedLockStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Never created: each death test re-runs this body in a child that ends
    // without clean-up, and the program stops before it looks at the folder.
    const fs::path install = "/nonexistent/brask-app";
    AppState state(install);
    poison(state.install_dir);
    EXPECT_EXIT(is_game_installed(state), ::testing::ExitedWithCode(101), "");
    EXPECT_EXIT(is_config_installed(state), ::testing::ExitedWithCode(101), "");
    EXPECT_EXIT(is_game_running(state), ::testing::ExitedWithCode(101), "");

    AppState config_poisoned(install);
    poison(config_poisoned.remote_config);
    EXPECT_EXIT(is_game_installed(config_poisoned), ::testing::ExitedWithCode(101), "");
}

}  // namespace
}  // namespace brask
