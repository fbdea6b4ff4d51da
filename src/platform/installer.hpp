#pragma once
// Starting a downloaded installer that outlives this program.
#include "common/result.hpp"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace brask::platform {

// Starts `program` with `args` (each handed over as one argument, no shell in
// between) in a session of its own, with this process's environment and working
// folder, its standard streams on /dev/null and none of our other open files, so
// that it runs on unaffected when this program ends. The answer is its process id,
// or the system's failure text ("Exec format error (os error 8)").
Result<pid_t> start_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace brask::platform
