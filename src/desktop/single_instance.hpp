#pragma once
// One running launcher per user. The first start holds a lock file and listens on
// a Unix socket in $XDG_RUNTIME_DIR, both named after the application identifier;
// a later start sends its arguments and working folder there and ends.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brask::desktop {

// What a later start handed over.
struct SecondStart {
    std::vector<std::string> args;
    std::string cwd;
};

class InstanceGuard;

struct InstanceClaim {
    // True when another instance runs: this start has been passed to it (or the
    // other did not answer) and this process should end.
    bool other_instance = false;
    // Set when this process is the first; empty when the guard could not be set
    // up (no lock file or socket possible), in which case the process runs alone.
    std::unique_ptr<InstanceGuard> guard;
};

// Claims the instance for `identifier`, handing `args` and the working folder to
// the running instance when there is one.
InstanceClaim claim_instance(std::string_view identifier, const std::vector<std::string>& args);

// The folder holding the lock and socket: $XDG_RUNTIME_DIR, else the system's
// temporary folder.
std::filesystem::path instance_runtime_dir();

class InstanceGuard {
public:
    InstanceGuard(int lock_fd, int listen_fd, std::filesystem::path socket_path);
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // Starts accepting hand-overs on the default GLib main context; each one
    // calls `on_second_start` there.
    void listen(std::function<void(SecondStart)> on_second_start);

    // Gives the instance up, so that a process started next becomes the first.
    void release();

private:
    int lock_fd_;
    int listen_fd_;
    unsigned accept_source_ = 0;
    std::filesystem::path socket_path_;
    std::function<void(SecondStart)> on_second_start_;

    friend struct InstanceGuardAccess;
};

}  // namespace brask::desktop
