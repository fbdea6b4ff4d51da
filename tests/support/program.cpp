/*
 * Starts a child program with posix_spawn and sends its standard output and error to files in an
 * output folder. Its environment is this process's own, with the given variables replaced or
 * added. Program keeps the child's pid. It reaps the child at most once and caches the exit
 * status, so exit_code, wait_for_exit, stop and the destructor can each be called repeatedly.
 */
#include "support/program.hpp"

#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string_view>

extern char** environ;

namespace brask::testing {
namespace {

using namespace std::chrono_literals;

// A normal exit gives its own code; a signal gives 128 plus the signal, so SIGKILL (9) gives 137.
int status_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// This process's environment with the variables of `overrides` replaced or added.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> lines;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view line(*entry);
        // The name is the text before the first '='; overridden names are dropped here so each
        // appears only once in the result.
        if (!overrides.contains(std::string(line.substr(0, line.find('='))))) lines.emplace_back(line);
    }
    for (const auto& [name, value] : overrides) lines.push_back(name + "=" + value);
    return lines;
}

// The pointers point into `texts`, which must outlive them and not grow; the final null ends the
// argv or envp array.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

Program::Program(const std::filesystem::path& executable, std::vector<std::string> args,
                 const std::filesystem::path& output_dir, const std::map<std::string, std::string>& env)
    : stderr_(output_dir / "stderr.txt") {
    // argv[0] is the executable's path.
    args.insert(args.begin(), executable.string());
    std::vector<std::string> env_lines = environment_with(env);
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env_lines);

    const std::filesystem::path stdout_path = output_dir / "stdout.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens these files before it runs, truncating output from an earlier run in the
    // same folder.
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn does not search PATH, so `executable` must be a path; on failure pid_ stays -1
    // and started() is false.
    if (posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

Program::~Program() { stop(); }

std::optional<int> Program::exit_code() {
    int status = 0;
    // A child can be reaped only once, so the first status seen is cached and later calls return
    // it without calling waitpid.
    if (!exit_code_ && started() && ::waitpid(pid_, &status, WNOHANG) == pid_) exit_code_ = status_code(status);
    return exit_code_;
}

std::optional<int> Program::wait_for_exit(std::chrono::milliseconds limit, const Polling& polling) {
    if (started()) wait_until([&] { return exit_code().has_value(); }, limit, polling);
    return exit_code_;
}

void Program::stop() {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    if (wait_for_exit(5s)) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // A blocking wait, because SIGKILL cannot be caught or ignored.
    if (::waitpid(pid_, &status, 0) == pid_) exit_code_ = status_code(status);
}

std::string Program::standard_error() const { return read_file(stderr_); }

std::filesystem::path copy_program(const std::filesystem::path& executable, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    // Without copy options, copy_file fails when the target already exists.
    std::filesystem::copy_file(executable, folder / executable.filename());
    return folder / executable.filename();
}

}  // namespace brask::testing
