#pragma once
// The processes running on this machine, read from /proc.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brask::platform {

struct ProcessInfo {
    pid_t pid = 0;
    // The file name of the process's executable, without folders; for a script
    // started as a program, the script's.
    std::string name;
    // The full path of its executable (or script); absent when this process may
    // not read it.
    std::optional<std::filesystem::path> exe_path;
};

// A fresh listing of every live process (processes that have ended but are not
// yet reaped are left out).
std::vector<ProcessInfo> list_processes();

}  // namespace brask::platform
