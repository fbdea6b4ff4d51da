#pragma once
// One running launcher per user. The first start holds a lock file and listens on
// a Unix socket, both named after the application identifier, in a folder that
// only this user can reach; a later start of the same user sends its arguments
// and working folder there and ends. Nothing is handed to a listener of another
// user, and no connection of another user is heard.
#include "common/result.hpp"

#include <atomic>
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
    // True when another instance of this user runs: this start has been passed to
    // it (or the other did not answer) and this process should end.
    bool other_instance = false;
    // Set when this process is the first; empty when the guard could not be set
    // up in its folder (no socket possible), in which case the process runs alone.
    std::unique_ptr<InstanceGuard> guard;
    // Set when this start must not go on: the guard has no private folder, or its
    // lock or listener belongs to another user. The text says why.
    std::string refused;
};

// Claims the instance for `identifier`, handing `args` and the working folder to
// the running instance when there is one of this user.
InstanceClaim claim_instance(std::string_view identifier, const std::vector<std::string>& args);

// The folder holding the lock and socket: $XDG_RUNTIME_DIR when it is private to
// this user, else "<temporary folder>/<identifier>-<uid>", created for this user
// alone. Private means a real folder (not a link) owned by this user, that no
// group or other user may enter. An error when neither can be had.
Result<std::filesystem::path> instance_folder(std::string_view identifier);

class InstanceGuard {
public:
    InstanceGuard(int lock_fd, int listen_fd, std::filesystem::path socket_path);
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // Starts accepting hand-overs on the default GLib main context; each one
    // calls `on_second_start` there. Does nothing once the guard is released.
    void listen(std::function<void(SecondStart)> on_second_start);

    // Gives the instance up, so that a process started next becomes the first.
    // Callable from any thread. The guard's descriptors also close on exec, so a
    // program that replaces itself gives the instance up exactly when exec succeeds.
    void release();

private:
    std::atomic<int> lock_fd_;
    int listen_fd_;
    std::atomic<unsigned> accept_source_ = 0;
    std::filesystem::path socket_path_;
    std::function<void(SecondStart)> on_second_start_;

    friend struct InstanceGuardAccess;
};

}  // namespace brask::desktop
