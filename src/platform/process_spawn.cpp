/*
 * Starts child processes with posix_spawn and then either watches or releases them. spawn makes
 * the program path absolute, lets prepare fill a SpawnSetup, and starts the child with this
 * process's environment. Every failure comes back as os_error_text of an error number. poll_exit
 * and release_child are the two ways a child gets reaped.
 */
#include "platform/process_spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include <fmt/format.h>

// The process environment, handed to each child as it stands at the moment of the call.
extern char** environ;

namespace brask::platform {
namespace {

// posix_spawn's attribute and file-action records, freed on every path.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The child starts like a program started from the desktop: no signal blocked and
// SIGPIPE at its default, whatever this process set up for its own threads; none of
// this process's open files beyond the three standard streams.
int prepare(SpawnSetup& setup, const SpawnRequest& request) {
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (int rc = posix_spawnattr_setsigmask(&setup.attr, &none)) return rc;
    if (int rc = posix_spawnattr_setsigdefault(&setup.attr, &defaults)) return rc;
    // The signal sets stored above take effect only when these flags are set as well.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (request.own_session) flags |= POSIX_SPAWN_SETSID;
    if (int rc = posix_spawnattr_setflags(&setup.attr, flags)) return rc;

    auto* actions = &setup.actions;
    if (int rc = posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0)) return rc;
    if (int rc = posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0)) return rc;
    if (int rc = posix_spawn_file_actions_addopen(actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0)) return rc;
    // Comes after the three opens, so descriptors 0 to 2 survive and every higher descriptor is
    // closed in the child.
    if (int rc = posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1)) return rc;
    if (!request.working_dir) return 0;
    // Queued last, so the child changes folder only after its streams are set up.
    return posix_spawn_file_actions_addchdir_np(actions, request.working_dir->c_str());
}

}  // namespace

std::string describe(const ExitStatus& status) {
    if (!status.signalled) return fmt::format("exit code: {}", status.code);
    // When there is no abbreviation for the number, the number is printed on its own.
    const char* abbrev = sigabbrev_np(status.code);
    return abbrev ? fmt::format("signal: {} (SIG{})", status.code, abbrev) : fmt::format("signal: {}", status.code);
}

std::string os_error_text(int code) {
    return fmt::format("{} (os error {})", std::system_category().message(code), code);
}

Result<pid_t> spawn(const SpawnRequest& request) {
    // The child may change its working folder before the program is loaded, so a
    // relative path must be made absolute against ours first.
    std::error_code ec;
    std::filesystem::path absolute_exe = std::filesystem::absolute(request.exe, ec);
    if (ec) return fail(os_error_text(ec.value()));

    SpawnSetup setup;
    if (int rc = prepare(setup, request)) return fail(os_error_text(rc));

    std::string path_text = absolute_exe.string();
    // argv[0] is the absolute path, not the name as given; the strings are borrowed from path_text
    // and request.args, which outlive the call.
    std::vector<char*> argv{path_text.data()};
    for (const std::string& arg : request.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno.
    if (int rc = posix_spawn(&pid, path_text.c_str(), &setup.actions, &setup.attr, argv.data(), environ))
        return fail(os_error_text(rc));
    return pid;
}

Result<pid_t> spawn_program(const std::filesystem::path& exe, const std::filesystem::path& working_dir) {
    return spawn({.exe = exe, .working_dir = working_dir});
}

Result<std::optional<ExitStatus>> poll_exit(pid_t pid) {
    int raw = 0;
    pid_t rc;
    do {
        rc = ::waitpid(pid, &raw, WNOHANG);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return fail(os_error_text(errno));
    // Zero under WNOHANG means the child is still running.
    if (rc == 0) return std::optional<ExitStatus>{};
    if (WIFSIGNALED(raw)) return std::optional<ExitStatus>{ExitStatus{true, WTERMSIG(raw)}};
    return std::optional<ExitStatus>{ExitStatus{false, WEXITSTATUS(raw)}};
}

void release_child(pid_t pid) {
    // One detached thread per child blocks in waitpid until the child ends. The status is
    // discarded, and any error other than EINTR, such as ECHILD for a pid that was already reaped,
    // ends the thread.
    std::thread([pid] {
        int raw = 0;
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace brask::platform
