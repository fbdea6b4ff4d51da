#include "launcher/launch_command.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "game_fixture.hpp"
#include "runtime/task.hpp"

namespace brask::launcher {
namespace {

using namespace testing;
using namespace std::chrono_literals;

Result<std::string> launch(AppState& state) { return runtime::block_on(launch_game(state)); }

bool launching(AppState& state) { return state.launching.get().value_or(false); }

template <class T>
void poison(Guarded<T>& guarded) {
    try {
        guarded.with([](T&) -> int { throw std::runtime_error("failed inside"); });
    } catch (const std::runtime_error&) {
    }
}

// A second launch during the probe is refused; once the first has answered, the
// next one starts again.
TEST(LaunchGame, OneLaunchAtATime) {
    TempDir app;
    install_stub(STUB_ALIVE, app.path(), "Brask.exe");
    write_file(app / "lifetime_ms", "800");
    AppState state(app.path());

    auto first = std::async(std::launch::async, [&] { return launch(state); });
    while (!launching(state)) std::this_thread::sleep_for(1ms);
    auto second = launch(state);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Game launch already in progress.");

    auto first_answer = first.get();
    ASSERT_FALSE(first_answer);
    EXPECT_TRUE(first_answer.error().starts_with("Game exited immediately (pid=")) << first_answer.error();
    EXPECT_FALSE(launching(state));

    fs::remove(app / "started.txt");
    auto third = launch(state);
    ASSERT_FALSE(third);
    EXPECT_TRUE(third.error().starts_with("Game exited immediately (pid=")) << third.error();
    EXPECT_TRUE(wait_for_report(app.path(), 0ms)) << "the third call started the game again";
}

// The game's name comes from the remote configuration; a failed launch clears the
// flag like a successful one.
TEST(LaunchGame, AnswersTheLaunchTextAndClearsTheFlag) {
    TempDir app;
    install_stub(STUB_EXIT3, app.path(), "Other.exe");
    AppState state(app.path());

    auto missing = launch(state);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Game binary not found!");
    EXPECT_FALSE(launching(state));

    ASSERT_TRUE(state.remote_config.set(RemoteConfig{.game_binary = "Other.exe"}));
    auto ended = launch(state);
    ASSERT_FALSE(ended);
    EXPECT_TRUE(ended.error().ends_with(", status=exit code: 3). Usually means a missing DLL, DirectX, or VC++ runtime."))
        << ended.error();
    EXPECT_FALSE(launching(state));

    ASSERT_TRUE(state.remote_config.set(RemoteConfig{.game_binary = "../" + app.path().filename().string() + "/Other.exe"}));
    auto refused = launch(state);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Game binary not found!");
}

TEST(LaunchGame, PoisonedLocks) {
    TempDir app;
    AppState state(app.path());
    poison(state.install_dir);
    for (int call = 0; call < 2; ++call) {  // the second call is not refused as "in progress"
        auto answer = launch(state);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "poisoned lock: another task failed inside");
    }

    AppState guard_poisoned(app.path());
    poison(guard_poisoned.launching);
    auto answer = launch(guard_poisoned);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace brask::launcher
