#pragma once
// A program started by a test, its standard output and error going to the files
// stdout.txt and stderr.txt of an output folder. The destructor stops it when it
// still runs.
//
//   Program program(executable, {"--flag"}, output_dir, {{"HOME", home}});
//   EXPECT_EQ(program.wait_for_exit(15s), std::optional<int>(0)) << program.standard_error();
#include "support/wait.hpp"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brask::testing {

class Program {
public:
    // Runs `executable` with `args` and this process's environment, with the
    // variables of `env` replaced or added.
    Program(const std::filesystem::path& executable, std::vector<std::string> args,
            const std::filesystem::path& output_dir, const std::map<std::string, std::string>& env);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The exit status once it has ended (128 + the signal when one ended it),
    // looked at once without waiting; nothing while it runs or when it never started.
    std::optional<int> exit_code();
    bool running() { return started() && !exit_code(); }
    // The exit status, or nothing while it still runs after `limit`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit, const Polling& polling = {});
    // Asks it to end (SIGTERM) and kills it when it still runs five seconds later.
    void stop();

    std::string standard_error() const;

private:
    pid_t pid_ = -1;
    std::optional<int> exit_code_;
    std::filesystem::path stderr_;
};

// A copy of `executable` in `folder` (created), for a program that keeps its
// files beside itself; the copy's path.
std::filesystem::path copy_program(const std::filesystem::path& executable, const std::filesystem::path& folder);

}  // namespace brask::testing
