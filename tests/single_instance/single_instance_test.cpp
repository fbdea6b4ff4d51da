// The single-instance guard trusts only its own user: its folder is private, its
// lock and listener are this user's, and a fresh start of the program (exec) frees
// it only once the new image runs.
#include "desktop/shell_operations.hpp"
#include "desktop/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "single_instance/squatter.hpp"
#include "support/in_child.hpp"
#include "support/program.hpp"
#include "support/temp_dir.hpp"

namespace brask::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using brask::testing::in_child;

// Every name the guard makes derives from this: com.brask.test.lock, com.brask.test.sock and the
// fallback folder com.brask.test-<euid> that fallback() builds.
constexpr std::string_view kIdentifier = "com.brask.test";

// Replace sets exactly these bits, so whatever the umask left at creation plays no part.
void set_mode(const fs::path& path, fs::perms mode) { fs::permissions(path, mode, fs::perm_options::replace); }

// Whether some open file description holds the lock on `lock`.
bool lock_is_held(const fs::path& lock) {
    // A fresh open gives a new open file description, and flock locks belong to descriptions, so
    // this probe conflicts even with a lock held in this same process. A missing file counts as
    // not held.
    int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    // If the probe got the lock, the close below releases it again, so the check leaves no lock
    // behind.
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Points the guard at folders of the test: a private runtime folder, and a
// temporary folder that every user may write to (as the system's is), both
// reachable by `nobody`. The variables are restored afterwards.
class Guard : public ::testing::Test {
protected:
    void SetUp() override {
        // The variables are saved first, so TearDown can restore them or unset those that were
        // absent.
        for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"})
            if (const char* old = std::getenv(name)) saved_[name] = old;
        // Mode 0711 lets nobody pass through root_ to the folders inside without listing it.
        set_mode(root_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::create_directories(runtime_);
        set_mode(runtime_, fs::perms::owner_all);
        fs::create_directories(temporary_);
        // Mode 1777 makes the folder world-writable with the sticky bit, like the system's
        // temporary folder.
        set_mode(temporary_, fs::perms::all | fs::perms::sticky_bit);
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        ::setenv("TMPDIR", temporary_.c_str(), 1);
    }
    void TearDown() override {
        for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
            if (auto old = saved_.find(name); old != saved_.end())
                ::setenv(name, old->second.c_str(), 1);
            else
                ::unsetenv(name);
        }
    }

    // The folder the guard falls back to in the temporary folder.
    fs::path fallback() const { return temporary_ / (std::string(kIdentifier) + "-" + std::to_string(::geteuid())); }

    testing::TempDir root_{"brask-guard"};
    // Both paths are built from root_, which is declared first and so is constructed before them.
    const fs::path runtime_ = root_ / "runtime";
    const fs::path temporary_ = root_ / "tmp";
    std::map<std::string, std::string> saved_;
};

TEST_F(Guard, LivesInThePrivateRuntimeFolderElseInAFolderOfItsOwn) {
    EXPECT_EQ(instance_folder(kIdentifier), runtime_);

    // Unset, relative or open to others: a folder of its own, for this user alone.
    const std::function<void()> unsuitable[] = {
        [] { ::unsetenv("XDG_RUNTIME_DIR"); },
        [] { ::setenv("XDG_RUNTIME_DIR", "runtime", 1); },
        [this] {
            ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
            // Mode 0755 makes the folder readable and enterable by group and others, so it is no
            // longer private. This lambda runs last, so the claim further down also meets this
            // folder.
            set_mode(runtime_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
        },
    };
    // The first pass creates the fallback folder. The later passes find it already there and must
    // accept it, since it is 0700 and this user's.
    for (const auto& make_unsuitable : unsuitable) {
        make_unsuitable();
        auto folder = instance_folder(kIdentifier);
        ASSERT_TRUE(folder) << folder.error();
        EXPECT_EQ(*folder, fallback());
        struct stat info{};
        ASSERT_EQ(::lstat(fallback().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(info.st_uid, ::geteuid());
    }

    // XDG_RUNTIME_DIR still names the 0755 folder, so the claim lands in the fallback folder.
    InstanceClaim claim = claim_instance(kIdentifier, {});
    EXPECT_TRUE(claim.refused.empty()) << claim.refused;
    ASSERT_TRUE(claim.guard);
    EXPECT_TRUE(fs::exists(fallback() / "com.brask.test.sock"));
    // claim.guard is still alive here, so its lock must still be held.
    EXPECT_TRUE(lock_is_held(fallback() / "com.brask.test.lock"));
}

struct Unsafe {
    std::string name;
    // make gets the fallback path and root_/elsewhere, which only the link case uses.
    std::function<void(const fs::path& fallback, const fs::path& elsewhere)> make;
    std::string why;  // how the refusal ends
    // Marks the cases that chown to nobody; these skip unless the process is root and that user
    // exists.
    bool needs_another_user = false;
};

// Lets gtest name each case by its name field instead of dumping its bytes.
void PrintTo(const Unsafe& c, std::ostream* os) { *os << c.name; }

class UnsafeFallback : public Guard, public ::testing::WithParamInterface<Unsafe> {};

TEST_P(UnsafeFallback, IsRefusedAndNothingIsClaimed) {
    const Unsafe& c = GetParam();
    if (c.needs_another_user && !testing::can_run_as_nobody()) GTEST_SKIP() << "needs root and a user nobody";
    ::unsetenv("XDG_RUNTIME_DIR");
    c.make(fallback(), root_ / "elsewhere");

    auto folder = instance_folder(kIdentifier);
    ASSERT_FALSE(folder);
    // The expected message is the fixed prefix, then the fallback path, then the case's why.
    EXPECT_EQ(folder.error(), "No private folder for the single-instance guard: " + fallback().string() + c.why);

    // The same refusal stops the claim, with neither a guard nor a hand-over.
    InstanceClaim claim = claim_instance(kIdentifier, {"first"});
    EXPECT_EQ(claim.refused, folder.error());
    EXPECT_FALSE(claim.guard);
    EXPECT_FALSE(claim.other_instance);
    // In the link case, the guard must not have followed the link and made its lock in the private
    // folder.
    EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "com.brask.test.lock")) << "nothing is made through a link";
}

INSTANTIATE_TEST_SUITE_P(
    Folders, UnsafeFallback,
    ::testing::Values(
        Unsafe{"open_to_others",
               [](const fs::path& fallback, const fs::path&) {
                   fs::create_directory(fallback);
                   // Mode 0777 would let any user replace the lock or the socket inside.
                   set_mode(fallback, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
               },
               " is open to other users"},
        Unsafe{"a_link_to_a_private_folder",
               [](const fs::path& fallback, const fs::path& elsewhere) {
                   fs::create_directory(elsewhere);
                   set_mode(elsewhere, fs::perms::owner_all);
                   // The link's target is private and this user's, so only the link itself makes
                   // the folder unsafe.
                   fs::create_directory_symlink(elsewhere, fallback);
               },
               " is a link, not a folder"},
        Unsafe{"a_file", [](const fs::path& fallback, const fs::path&) { testing::write_file(fallback, ""); },
               " is not a folder"},
        Unsafe{"another_users",
               [](const fs::path& fallback, const fs::path&) {
                   fs::create_directory(fallback);
                   set_mode(fallback, fs::perms::owner_all);
                   const passwd* nobody = ::getpwnam("nobody");
                   // This chown needs root, which is why the case sets needs_another_user.
                   ASSERT_EQ(::chown(fallback.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
               },
               " belongs to another user", true}),
    [](const ::testing::TestParamInfo<Unsafe>& info) { return info.param.name; });

// A user `nobody` who got to the guard's names first. Each case fails on a guard
// that hands over to whoever listens.
class SquattedBy : public Guard {
protected:
    void SetUp() override {
        // The base SetUp runs first, so the variables are saved before any skip; gtest still calls
        // TearDown after a skip in SetUp.
        Guard::SetUp();
        if (!testing::can_run_as_nobody()) GTEST_SKIP() << "needs root and a user nobody";
    }
};

TEST_F(SquattedBy, AnotherUsersFallbackFolderGetsNothing) {
    ::unsetenv("XDG_RUNTIME_DIR");
    // Its folder where ours would be, and its lock and socket straight in the
    // shared temporary folder, as a guard without a folder of its own named them.
    testing::Squatter in_folder({.own_folder = fallback(),
                                 .lock = fallback() / "com.brask.test.lock",
                                 .socket = fallback() / "com.brask.test.sock"});
    // Appending to this string puts beside's lock and socket right next to the folder, as
    // com.brask.test-<euid>.lock and .sock.
    const std::string base = fallback().string();
    testing::Squatter beside({.lock = base + ".lock", .socket = base + ".sock"});
    // Both squatters must hold their lock and listen before the claim, or the zero counts below
    // would prove nothing.
    ASSERT_TRUE(in_folder.listening() && beside.listening());

    // Arguments a guard would hand to a running instance; the counts below check that nothing of
    // them left this process.
    InstanceClaim claim = claim_instance(kIdentifier, {"--secret"});
    EXPECT_EQ(claim.refused,
              "No private folder for the single-instance guard: " + fallback().string() + " belongs to another user");
    EXPECT_FALSE(claim.other_instance);
    EXPECT_FALSE(claim.guard);
    // The check is on connections, not only bytes: the guard must not even connect to either
    // listener.
    EXPECT_EQ(in_folder.received().connections, 0u);
    EXPECT_EQ(beside.received().connections, 0u);
}

TEST_F(SquattedBy, AnotherUsersListenerIsHandedNothing) {
    // The folder and the lock file are this user's. Only the socket file and the listening process
    // are nobody's.
    testing::Squatter squatter({.lock = runtime_ / "com.brask.test.lock", .socket = runtime_ / "com.brask.test.sock"});
    ASSERT_TRUE(squatter.listening());

    InstanceClaim claim = claim_instance(kIdentifier, {"--secret"});
    // The refusal names the socket, and no byte reaches the squatter.
    EXPECT_EQ(claim.refused, "The instance listening on " + (runtime_ / "com.brask.test.sock").string() +
                                 " belongs to another user; nothing was handed to it");
    EXPECT_FALSE(claim.other_instance);
    EXPECT_FALSE(claim.guard);
    EXPECT_EQ(squatter.received().bytes, 0u);
}

TEST_F(SquattedBy, AnotherUsersLockFileIsRefused) {
    const fs::path lock = runtime_ / "com.brask.test.lock";
    // An empty lock file in the private runtime folder, given to nobody below; nothing holds it or
    // listens on a socket.
    testing::write_file(lock, "");
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_EQ(::chown(lock.c_str(), nobody->pw_uid, nobody->pw_gid), 0);

    InstanceClaim claim = claim_instance(kIdentifier, {});
    // The file's owner alone is enough for the refusal.
    EXPECT_EQ(claim.refused, "The single-instance lock " + lock.string() + " belongs to another user");
    EXPECT_FALSE(claim.guard);
    EXPECT_FALSE(claim.other_instance);
}

// The real program facing a squatter: it says why on standard error and stops
// with a failure status, before it needs a display.
TEST_F(SquattedBy, TheProgramStopsWithTheReasonAndHandsNothingOver) {
    struct Setting {
        std::string xdg_runtime_dir;
        testing::SquatterPlan plan;
        std::string why;
    };
    // This is the fallback folder the launcher would use, named after its own identifier,
    // com.brask.launcher.
    const fs::path folder = temporary_ / ("com.brask.launcher-" + std::to_string(::geteuid()));
    // The first setting squats the runtime folder. The second gives an empty XDG_RUNTIME_DIR,
    // which sends the launcher to the fallback folder the squatter created as nobody.
    const Setting settings[] = {
        {runtime_.string(),
         {.lock = runtime_ / "com.brask.launcher.lock", .socket = runtime_ / "com.brask.launcher.sock"},
         " belongs to another user; nothing was handed to it\n"},
        {"",
         {.own_folder = folder, .lock = folder / "com.brask.launcher.lock", .socket = folder / "com.brask.launcher.sock"},
         folder.string() + " belongs to another user\n"},
    };
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.why);
        testing::Squatter squatter(setting.plan);
        ASSERT_TRUE(squatter.listening());
        // Each run gets its own folder, which also serves as HOME and working folder.
        testing::TempDir run{"brask-guard-run"};
        // The launcher is copied to run/program, beneath which the last check looks for a log
        // file.
        const fs::path program = testing::copy_program(BRASK_LAUNCHER, run / "program");
        testing::Program launcher(program, {"--secret"}, run.path(),
                                  {{"XDG_RUNTIME_DIR", setting.xdg_runtime_dir},
                                   {"TMPDIR", temporary_.string()},
                                   {"HOME", run.path().string()},
                                   {"DISPLAY", ""},
                                   {"WAYLAND_DISPLAY", ""}});
        // The launcher must exit with status 101 within 30 seconds; on a mismatch its standard
        // error is printed.
        EXPECT_EQ(launcher.wait_for_exit(30s), std::optional<int>(101)) << launcher.standard_error();
        EXPECT_THAT(launcher.standard_error(), ::testing::EndsWith(setting.why));
        EXPECT_EQ(squatter.received().bytes, 0u);
        // The program must stop before it writes any log.
        EXPECT_FALSE(fs::exists(run / "program" / "logs" / "brask.log"));
    }
}

TEST_F(Guard, ARestartThatCannotExecKeepsTheGuard) {
    // An argument past the kernel's limit for one argument: execv fails (E2BIG).
    // Should it ever start, the test program runs no test and writes nothing.
    std::string answer = in_child([this] {
        InstanceClaim claim = claim_instance(kIdentifier, {});
        if (!claim.guard) return std::string("no guard");
        App app;
        // A 200,000-byte argument is above Linux's per-string limit of 131,072 bytes (32 pages of
        // 4 KiB), so execv fails with E2BIG.
        app.config.args = {"test", "--gtest_filter=-*", std::string(200'000, 'x')};
        app.instance_guard = claim.guard.get();
        Status restarted = restart_program(app);
        if (restarted) return std::string("restarted");
        // After the failed exec, the child must still hold the lock, and the socket must still
        // exist.
        const bool kept = lock_is_held(runtime_ / "com.brask.test.lock") && fs::exists(runtime_ / "com.brask.test.sock");
        return restarted.error() + (kept ? " | kept" : " | lost");
    });
    // Error 7 is E2BIG on Linux; the message carries the OS error text and its number.
    EXPECT_EQ(answer, "The program could not restart: Argument list too long (os error 7) | kept");
}

TEST_F(Guard, AnExecGivesTheInstanceUpToTheNextStart) {
    // The child claims the guard and replaces itself with a program that waits for
    // its input to end; `exec_done` closes with the exec.
    int input[2], exec_done[2];
    // With close-on-exec on both pipes, exec_done's write end closes in the child at the exec, and
    // cat keeps only the input end it gets as fd 0.
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(exec_done, O_CLOEXEC), 0);
    pid_t child = ::fork();
    // dup2 clears close-on-exec on the new fd 0, so cat keeps the pipe as its standard input.
    if (child == 0) {
        InstanceClaim claim = claim_instance(kIdentifier, {});
        // Exit status 1 (no guard) or 2 (execl failed) makes the final status check fail.
        if (!claim.guard) ::_exit(1);
        ::dup2(input[0], 0);
        ::execl("/bin/sh", "sh", "-c", "cat > /dev/null", static_cast<char*>(nullptr));
        ::_exit(2);
    }
    ::close(input[0]);
    ::close(exec_done[1]);
    char byte;
    // read returns 0 once every write end is closed: the parent's above, and the child's at the
    // exec or when the child exits.
    EXPECT_EQ(::read(exec_done[0], &byte, 1), 0);
    ::close(exec_done[0]);

    // This claim is made while cat, the new image, still runs, so the guard must not have survived
    // the exec.
    InstanceClaim next = claim_instance(kIdentifier, {});
    EXPECT_FALSE(next.other_instance);
    EXPECT_TRUE(next.guard) << "the instance is free while the new image runs";
    // WNOHANG returns 0 only while the child has not exited, so the free instance is not due to
    // the child having died.
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << "the child still runs";
    ::close(input[1]);
    // Closing input's write end above gives cat end of input, so it exits 0.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Guard, ReleasedFromAnotherThreadWhileListening) {
    InstanceClaim first = claim_instance(kIdentifier, {});
    ASSERT_TRUE(first.guard);
    // The release comes from another thread, which is joined before the test goes on.
    first.guard->listen([](SecondStart) {});
    std::thread([&] { first.guard->release(); }).join();
    first.guard->listen([](SecondStart) {});  // no longer listens once released

    // The instance is free after the release, even though the first guard object still exists.
    InstanceClaim next = claim_instance(kIdentifier, {});
    EXPECT_FALSE(next.other_instance);
    ASSERT_TRUE(next.guard);
    EXPECT_TRUE(fs::exists(runtime_ / "com.brask.test.sock"));
    // The first guard is destroyed only now, after the second guard has claimed the same socket
    // path.
    first.guard.reset();
    EXPECT_TRUE(fs::exists(runtime_ / "com.brask.test.sock")) << "the old guard leaves the new one's socket alone";
}

}  // namespace
}  // namespace brask::desktop
