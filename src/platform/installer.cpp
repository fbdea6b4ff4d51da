#include "platform/installer.hpp"

#include "platform/process_spawn.hpp"

namespace brask::platform {

Result<pid_t> start_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
    auto pid = spawn({.exe = program, .args = args, .own_session = true});
    // Reaped in the background should it end while we still run.
    if (pid) release_child(*pid);
    return pid;
}

}  // namespace brask::platform
