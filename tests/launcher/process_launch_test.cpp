#include "launcher/process_launch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "game_fixture.hpp"
#include "log_capture.hpp"

namespace brask::launcher {
namespace {

using namespace testing;
using brask::testing::LogCapture;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kEarlyExitTail = "). Usually means a missing DLL, DirectX, or VC++ runtime.";

struct EarlyExitCase {
    const char* name;
    const char* stub;
    const char* status;
    friend void PrintTo(const EarlyExitCase& c, std::ostream* out) { *out << c.name; }
};

class GameEndsDuringProbe : public ::testing::TestWithParam<EarlyExitCase> {};

// Every end within the probe is an error carrying the pid and the exit status,
// exit code 0 included.
TEST_P(GameEndsDuringProbe, IsReportedWithItsStatus) {
    LogCapture log;
    TempDir app;
    install_stub(GetParam().stub, app.path(), "Brask.exe");

    auto answer = launch_game_process(app.path(), "Brask.exe");

    auto report = wait_for_report(app.path());
    ASSERT_TRUE(report);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Game exited immediately (pid=" + (*report)["pid"] + ", status=" + GetParam().status +
                                  kEarlyExitTail);
    EXPECT_THAT(log.text(), HasSubstr("[app_lib::launcher][INFO] Game spawned (pid=" + (*report)["pid"] +
                                      "), probing for early exit\n"));
    EXPECT_THAT(log.text(), HasSubstr("[app_lib::launcher][ERROR] " + answer.error() + "\n"));
    EXPECT_TRUE(gone_within(std::stoi((*report)["pid"]), 1s)) << "the ended game must be reaped";
}

INSTANTIATE_TEST_SUITE_P(Outcomes, GameEndsDuringProbe,
                         ::testing::Values(EarlyExitCase{"ExitCode0", STUB_EXIT0, "exit code: 0"},
                                           EarlyExitCase{"ExitCode3", STUB_EXIT3, "exit code: 3"},
                                           EarlyExitCase{"Segfault", STUB_CRASH, "signal: 11 (SIGSEGV)"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A game alive after the whole probe is launched: the call lasts the fifty looks,
// the game runs in the installation folder with no arguments and null streams,
// and once it ends later on it leaves no zombie behind.
TEST(LaunchGameProcess, GameAliveAfterProbeIsLaunchedAndReapedLater) {
    LogCapture log;
    TempDir app;
    install_stub(STUB_ALIVE, app.path(), "Brask.exe");
    write_file(app / "lifetime_ms", "5600");

    auto started = Clock::now();
    auto answer = launch_game_process(app.path(), "Brask.exe");
    auto took = Clock::now() - started;

    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, "Game launched successfully.");
    EXPECT_GE(took, kProbeChecks * kProbePause);

    auto report = wait_for_report(app.path());
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)["cwd"], fs::canonical(app.path()).string());
    EXPECT_EQ((*report)["argc"], "1");
    EXPECT_EQ((*report)["stdin_null"], "1");
    EXPECT_EQ((*report)["stdout_null"], "1");
    EXPECT_EQ((*report)["stderr_null"], "1");
    EXPECT_THAT(log.text(), HasSubstr("[app_lib::launcher][INFO] Game launched OK (pid=" + (*report)["pid"] +
                                      ", alive after 5s probe)\n"));
    EXPECT_TRUE(gone_within(std::stoi((*report)["pid"]), 5s)) << "the game stayed as a zombie";
}

TEST(LaunchGameProcess, RefusesWhatCannotBeStarted) {
    LogCapture log;
    TempDir app;
    fs::create_directories(app / "Folder.exe");
    write_file(app / "NotExecutable.exe", "\x7f" "ELF");
    write_file(app / "Garbage.exe", "this is no program");
    fs::permissions(app / "Garbage.exe", fs::perms::owner_all);
    write_file(app.path().parent_path() / (app.path().filename().string() + "-outside.exe"), "");

    struct Case {
        std::string binary;
        std::string error;
    };
    const Case cases[] = {
        {"Missing.exe", "Game binary not found!"},
        {"sub/Missing.exe", "Game binary not found!"},
        // Names that would leave the installation folder are never started.
        {"../" + app.path().filename().string() + "-outside.exe", "Game binary not found!"},
        {STUB_ALIVE, "Game binary not found!"},
        {"Folder.exe", "Failed to launch game: Permission denied (os error 13)"},
        {"Garbage.exe", "Failed to launch game: Exec format error (os error 8)"},
    };
    for (const auto& c : cases) {
        auto answer = launch_game_process(app.path(), c.binary);
        ASSERT_FALSE(answer) << c.binary;
        EXPECT_EQ(answer.error(), c.error) << c.binary;
    }
    if (::geteuid() != 0) {  // root may run any file
        auto answer = launch_game_process(app.path(), "NotExecutable.exe");
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "Failed to launch game: Permission denied (os error 13)");
    }
    fs::remove(app.path().parent_path() / (app.path().filename().string() + "-outside.exe"));

    const std::string lines = log.text();
    EXPECT_THAT(lines, HasSubstr("[app_lib::launcher][ERROR] Game binary not found: " + (app / "Missing.exe").string() + "\n"));
    EXPECT_THAT(lines, HasSubstr("[app_lib::launcher][ERROR] Refusing game binary name outside the install folder: ../"));
    EXPECT_THAT(lines, HasSubstr("[app_lib::launcher][ERROR] Failed to launch game: Exec format error (os error 8)\n"));
    EXPECT_THAT(lines, Not(HasSubstr("Game spawned")));
}

// A relative installation folder still finds the game after the child has
// changed into that folder.
TEST(LaunchGameProcess, RelativeInstallFolder) {
    TempDir base;
    install_stub(STUB_EXIT3, base / "app", "Brask.exe");
    fs::path before = fs::current_path();
    fs::current_path(base.path());
    auto answer = launch_game_process("app", "Brask.exe");
    fs::current_path(before);

    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().find("status=exit code: 3"), std::string::npos) << answer.error();
}

// The configuration program is not watched: launched even when it ends at once,
// started the same way as the game, and reaped when it ends.
TEST(LaunchConfigProcess, StartsAndReturnsAtOnce) {
    TempDir app;
    install_stub(STUB_EXIT3, app.path(), "config.exe");

    auto answer = launch_config_process(app.path(), "config.exe");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, "Config launched successfully.");

    auto report = wait_for_report(app.path());
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)["cwd"], fs::canonical(app.path()).string());
    EXPECT_EQ((*report)["argc"], "1");
    EXPECT_EQ((*report)["stdout_null"], "1");
    EXPECT_TRUE(gone_within(std::stoi((*report)["pid"]), 5s)) << "config.exe stayed as a zombie";
}

TEST(LaunchConfigProcess, Failures) {
    LogCapture log;
    TempDir app;
    fs::create_directories(app / "config.exe");

    auto missing = launch_config_process(app / "nowhere", "config.exe");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Config binary not found!");

    auto folder = launch_config_process(app.path(), "config.exe");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Failed to launch config: Permission denied (os error 13)");

    // Only the missing file is logged.
    EXPECT_THAT(log.text(), HasSubstr("[app_lib::launcher][ERROR] Config binary not found: " +
                                      (app / "nowhere" / "config.exe").string() + "\n"));
    EXPECT_THAT(log.text(), Not(HasSubstr("Failed to launch config")));
}

}  // namespace
}  // namespace brask::launcher
