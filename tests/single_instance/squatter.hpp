#pragma once
// A process of the user `nobody` that holds a single-instance guard of its own: the
// lock file held and a Unix socket listening. It counts what reaches it.
//
//   Squatter squatter({.lock = dir / "x.lock", .socket = dir / "x.sock"});
//   ... start the program under test ...
//   EXPECT_EQ(squatter.received().bytes, 0u);
//
// Running a process as another user needs root: `can_run_as_nobody` says whether
// this test process may.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>

namespace brask::testing {

struct SquatterPlan {
    // Created by the squatter, mode 0700, as `nobody`, when set.
    std::filesystem::path own_folder;
    std::filesystem::path lock;
    std::filesystem::path socket;
};

struct Received {
    std::size_t connections = 0;
    std::size_t bytes = 0;
};

bool can_run_as_nobody();

class Squatter {
public:
    // Starts the squatter and waits until it listens. With `own_folder`, it becomes
    // `nobody` first and makes everything itself. Without, it opens the lock and
    // binds the socket as this user (in a folder only this user may enter, as a
    // process of this user that changed hands would), hands the socket file to
    // `nobody`, and becomes `nobody` before it listens: its listener is
    // `nobody`'s. The lock file stays this user's.
    explicit Squatter(const SquatterPlan& plan);
    ~Squatter();
    Squatter(const Squatter&) = delete;
    Squatter& operator=(const Squatter&) = delete;

    bool listening() const { return listening_; }
    // Ends the squatter; what reached it until then.
    Received received();

private:
    pid_t pid_ = -1;
    int control_ = -1;  // closing it ends the squatter
    int results_ = -1;  // the squatter's counts arrive here
    bool listening_ = false;
    Received received_;
};

}  // namespace brask::testing
