#pragma once
// Removing one file of the installation folder. Only a file or link goes: a
// folder of that name stays, whatever it holds.
#include <filesystem>

#include "common/result.hpp"
#include "runtime/task.hpp"

namespace brask::patcher {

// Blocking; the error is the system's text ("Is a directory ..." for a folder).
Status remove_file_blocking(const std::filesystem::path& file);

// The same on the runtime's pool for blocking work.
runtime::Task<Status> remove_file(std::filesystem::path file);

}  // namespace brask::patcher
