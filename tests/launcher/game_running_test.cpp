#include "launcher/game_running.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "game_fixture.hpp"
#include "platform/process_spawn.hpp"

namespace brask::launcher {
namespace {

using namespace testing;

// Started as a renamed copy of this test program (see OwnProcessNeverCounts),
// answer whether the game "running" is this very process, before any test runs.
const bool own_process_probe = [] {
    if (!std::getenv("BRASK_OWN_PROCESS_PROBE")) return false;
    fs::path self = fs::read_symlink("/proc/self/exe");
    ::_exit(is_game_process_running(self.parent_path(), self.filename().string()) ? 1 : 0);
}();

// Runs a stand-in game and waits until it is up.
OwnedChild run_game(const fs::path& exe) {
    auto pid = platform::spawn_program(exe, exe.parent_path());
    EXPECT_TRUE(pid) << pid.error();
    EXPECT_TRUE(wait_for_report(exe.parent_path()));
    return OwnedChild(*pid);
}

TEST(GameRunning, MatchesByNameAndInstallation) {
    TempDir ours, other, empty;
    const std::string name = unique_name("Brask");
    install_stub(STUB_ALIVE, ours.path(), name);
    fs::path elsewhere = install_stub(STUB_ALIVE, other.path(), name);

    EXPECT_FALSE(is_game_process_running(ours.path(), name)) << "nothing of that name runs yet";

    OwnedChild foreign = run_game(elsewhere);
    EXPECT_FALSE(is_game_process_running(ours.path(), name)) << "a copy in another folder is not ours";
    EXPECT_TRUE(is_game_process_running(empty.path(), name)) << "with our file missing any copy counts";

    OwnedChild game = run_game(ours / name);
    std::string shouted = name;
    for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string binary;
        bool running;
    };
    const Case cases[] = {
        {name, true},
        {shouted, true},                   // ASCII case does not matter
        {name + "x", false},               // nor does a longer name match
        {"sub/" + name, false},            // a folder part never matches a process name
        {"../" + name, false},             // refused name
        {(ours / name).string(), false},   // refused name
    };
    for (const auto& c : cases) EXPECT_EQ(is_game_process_running(ours.path(), c.binary), c.running) << c.binary;
}

// A game that is a script runs as its interpreter; it is still known by its own
// name and place.
TEST(GameRunning, AScriptGameIsKnownByItsOwnPath) {
    TempDir ours, other;
    const std::string name = unique_name("Script");
    write_file(ours / name, "#!/bin/sh\necho started > started.txt\nwhile :; do sleep 0.2; done\n");
    fs::permissions(ours / name, fs::perms::owner_all);
    write_file(other / name, "");

    OwnedChild running = run_game(ours / name);
    EXPECT_TRUE(is_game_process_running(ours.path(), name));
    EXPECT_FALSE(is_game_process_running(other.path(), name)) << "the same name in another folder";
}

// A game that has ended but is not reaped yet no longer runs.
TEST(GameRunning, EndedProcessDoesNotCount) {
    TempDir app;
    const std::string name = unique_name("Ended");
    fs::path exe = install_stub(STUB_EXIT0, app.path(), name);
    auto pid = platform::spawn_program(exe, app.path());
    ASSERT_TRUE(pid);
    ASSERT_TRUE(wait_for_report(app.path()));
    siginfo_t ended{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(*pid), &ended, WEXITED | WNOWAIT), 0);  // ended, left unreaped

    EXPECT_FALSE(is_game_process_running(TempDir().path(), name));
    int status = 0;
    ::waitpid(*pid, &status, 0);
}

// The launcher never counts itself, even when its own executable has the name
// asked for: a uniquely named copy of this program asks about itself.
TEST(GameRunning, OwnProcessNeverCounts) {
    TempDir dir;
    fs::path copy = dir / unique_name("self");
    fs::copy_file("/proc/self/exe", copy);
    fs::permissions(copy, fs::perms::owner_all);

    ::setenv("BRASK_OWN_PROCESS_PROBE", "1", 1);
    auto pid = platform::spawn_program(copy, dir.path());
    ::unsetenv("BRASK_OWN_PROCESS_PROBE");
    ASSERT_TRUE(pid) << pid.error();
    int status = 0;
    ASSERT_EQ(::waitpid(*pid, &status, 0), *pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the copy found itself running";
}

}  // namespace
}  // namespace brask::launcher
