/*
 * Runs a squatter in a forked child that takes a lock file and a listening Unix socket, turns into
 * the user nobody, and counts connections and bytes until told to stop. Three pipes link it to the
 * Squatter object. The child writes one byte to ready once it listens; the parent ends it by
 * closing its end of control; the child then writes its Received counts into results and exits.
 * received() performs that shutdown once and keeps the counts, and the destructor calls it so a
 * running child is ended and reaped.
 */
#include "single_instance/squatter.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace brask::testing {
namespace {

struct Nobody {
    uid_t uid;
    gid_t gid;
};

bool find_nobody(Nobody& out) {
    const passwd* entry = ::getpwnam("nobody");
    // This is also false when nobody is already the effective user, since no change of user would
    // follow.
    if (!entry || entry->pw_uid == ::geteuid()) return false;
    out = {entry->pw_uid, entry->pw_gid};
    return true;
}

// The squatter itself, in the forked child: system calls only, then _exit.
[[noreturn]] void squat(const char* own_folder, const char* lock, const char* socket_path, Nobody nobody, int ready,
                        int control, int results) {
    // Only its own pipe ends stay open: an end of another squatter's pipe kept
    // here would keep that squatter from hearing that the test is done.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != ready && fd != control && fd != results) ::close(fd);
    bool is_nobody = false;
    auto become_nobody = [&] {
        // Groups go first, then gid, then uid, because once the uid is no longer root, setgroups
        // and setgid would fail.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody.gid) != 0 || ::setuid(nobody.uid) != 0) ::_exit(2);
        is_nobody = true;
    };
    if (own_folder) {
        become_nobody();
        // The folder is made after becoming nobody, so nobody owns it.
        if (::mkdir(own_folder, 0700) != 0) ::_exit(3);
    }
    int lock_fd = ::open(lock, O_RDWR | O_CREAT, 0600);
    if (lock_fd < 0 || ::flock(lock_fd, LOCK_EX) != 0) ::_exit(4);

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Longer paths are truncated to sun_path's size minus one; the zeroed address keeps the final
    // NUL.
    std::strncpy(address.sun_path, socket_path, sizeof(address.sun_path) - 1);
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ::unlink(socket_path);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) ::_exit(5);
    if (!is_nobody) {
        // chown needs root, which the process still has at this point.
        if (::chown(socket_path, nobody.uid, nobody.gid) != 0) ::_exit(6);
        become_nobody();
    }
    if (::listen(listener, 8) != 0) ::_exit(7);
    if (::write(ready, "r", 1) != 1) ::_exit(8);

    Received counts;
    while (true) {
        pollfd watch[2] = {{listener, POLLIN, 0}, {control, POLLIN, 0}};
        if (::poll(watch, 2, -1) < 0) continue;
        // When the parent closes control's write end, this end becomes readable at end of file,
        // which ends the loop.
        if (watch[1].revents != 0) break;  // the test is done
        int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0) continue;
        ++counts.connections;
        char buffer[4096];
        pollfd incoming{connection, POLLIN, 0};
        // Reads until end of input, an error, or 5 seconds without data; other connections wait
        // meanwhile.
        while (::poll(&incoming, 1, 5000) > 0) {
            ssize_t count = ::read(connection, buffer, sizeof(buffer));
            if (count <= 0) break;
            counts.bytes += static_cast<std::size_t>(count);
        }
        ::close(connection);
    }
    (void)!::write(results, &counts, sizeof(counts));
    ::_exit(0);
}

}  // namespace

bool can_run_as_nobody() {
    Nobody nobody;
    return ::geteuid() == 0 && find_nobody(nobody);
}

Squatter::Squatter(const SquatterPlan& plan) {
    Nobody nobody;
    if (!find_nobody(nobody)) return;
    int ready[2], control[2], results[2];
    // On any failure here, pid_ stays -1, so listening() is false and received() returns zeros.
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    if (::pipe2(control, O_CLOEXEC) != 0 || ::pipe2(results, O_CLOEXEC) != 0) return;
    // Everything the child needs, prepared before the fork.
    const std::string own_folder = plan.own_folder.string();
    const std::string lock = plan.lock.string();
    const std::string socket = plan.socket.string();

    pid_ = ::fork();
    if (pid_ == 0)
        squat(own_folder.empty() ? nullptr : own_folder.c_str(), lock.c_str(), socket.c_str(), nobody, ready[1],
              control[0], results[1]);
    ::close(ready[1]);
    ::close(control[0]);
    ::close(results[1]);
    control_ = control[1];
    results_ = results[0];
    pollfd wait{ready[0], POLLIN, 0};
    char byte;
    // A child that dies early closes its ready end, so poll reports a hang-up and read gives 0:
    // not listening.
    listening_ = pid_ > 0 && ::poll(&wait, 1, 5000) > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
}

Squatter::~Squatter() { received(); }

Received Squatter::received() {
    // The squatter has already been ended, or never started, so the stored counts are returned.
    if (pid_ <= 0) return received_;
    ::close(control_);
    Received counts;
    // A short read, as from a child that died, leaves received_ unchanged.
    if (::read(results_, &counts, sizeof(counts)) == static_cast<ssize_t>(sizeof(counts))) received_ = counts;
    ::close(results_);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return received_;
}

}  // namespace brask::testing
