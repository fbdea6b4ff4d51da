#include "platform/installer.hpp"

#include "platform/process_spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace brask::platform {
namespace {

// posix_spawn's attribute and file-action records, freed on every path.
struct SpawnRecords {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnRecords() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnRecords() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnRecords(const SpawnRecords&) = delete;
    SpawnRecords& operator=(const SpawnRecords&) = delete;
};

int prepare(SpawnRecords& records) {
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (int rc = posix_spawnattr_setsigmask(&records.attr, &none)) return rc;
    if (int rc = posix_spawnattr_setsigdefault(&records.attr, &defaults)) return rc;
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID;
    if (int rc = posix_spawnattr_setflags(&records.attr, flags)) return rc;

    auto* actions = &records.actions;
    if (int rc = posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0)) return rc;
    if (int rc = posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0)) return rc;
    if (int rc = posix_spawn_file_actions_addopen(actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0)) return rc;
    return posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);
}

}  // namespace

Result<pid_t> start_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
    SpawnRecords records;
    if (int rc = prepare(records)) return fail(os_error_text(rc));

    std::string path = program.string();
    std::vector<char*> argv;
    argv.push_back(path.data());
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (int rc = posix_spawn(&pid, path.c_str(), &records.actions, &records.attr, argv.data(), environ))
        return fail(os_error_text(rc));
    // Reaped in the background should it end while we still run.
    release_child(pid);
    return pid;
}

}  // namespace brask::platform
