#pragma once
// Removing one file of the installation folder. Only a file or link goes (a link
// itself, never what it points at); a folder of that name stays, whatever it
// holds. Nothing is removed through a folder link that leads outside.
#include "common/result.hpp"
#include "patcher/install_root.hpp"
#include "runtime/task.hpp"

namespace brask::patcher {

// Blocking; the error is the system's text ("Is a directory ..." for a folder),
// or "{} leads outside the installation folder".
Status remove_file_blocking(const InstallPath& file);

// The same on the runtime's pool for blocking work.
runtime::Task<Status> remove_file(InstallPath file);

}  // namespace brask::patcher
