#pragma once
// Starting programs as detached children: no shell, no arguments, standard streams
// on the null device. A started child is watched only as long as its caller wants;
// once released it is reaped in the background, so no zombie stays behind.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace brask::platform {

// How a child process ended: an exit code, or the signal that ended it.
struct ExitStatus {
    bool signalled = false;
    int code = 0;  // the exit code, or the signal number when signalled
};

// "exit code: 3", or "signal: 11 (SIGSEGV)".
std::string describe(const ExitStatus& status);

// An operating-system error code as the system's message and its number:
// "Permission denied (os error 13)".
std::string os_error_text(int code);

// One program to start, without a shell, with the standard streams on /dev/null
// and this process's environment.
struct SpawnRequest {
    std::filesystem::path exe;
    std::vector<std::string> args;                     // after the program's own path
    std::optional<std::filesystem::path> working_dir;  // nothing: ours
    bool own_session = false;                          // leaves this process's session
};

// Starts `request`. The answer is the child's process id, or the system's failure
// text (os_error_text).
Result<pid_t> spawn(const SpawnRequest& request);

// Starts the executable `exe` with no arguments in the working folder `working_dir`.
Result<pid_t> spawn_program(const std::filesystem::path& exe, const std::filesystem::path& working_dir);

// Asks without waiting whether the child `pid` has ended: nothing while it runs,
// its status once it ended (the child is then reaped), or the system's failure text.
Result<std::optional<ExitStatus>> poll_exit(pid_t pid);

// Lets go of the child `pid`: it runs on unwatched and is reaped in the background
// when it ends. Call at most once per child, and not after poll_exit reported its end.
void release_child(pid_t pid);

}  // namespace brask::platform
