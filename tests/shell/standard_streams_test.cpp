/*
 * Checks ensure_standard_streams in forked children, so closing or redirecting descriptors 0 to 2
 * and changing how signals are handled never affect the test process. One test has closed streams
 * reopened on /dev/null. The other checks that writing to a pipe with no reader fails with EPIPE.
 */
#include "platform/standard_streams.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace brask::platform {
namespace {

// A character device with the same device number as /dev/null; comparing st_rdev identifies the
// device whatever path opened it.
bool is_dev_null(int fd) {
    struct stat stream {}, null {};
    return ::fstat(fd, &stream) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(stream.st_mode) &&
           stream.st_rdev == null.st_rdev;
}

// Each case closes some of the three streams in a child process; afterwards all
// three must be open, the closed ones on /dev/null, and a newly opened file must
// get a number above them.
TEST(StandardStreams, ClosedStreamsAreReopenedOnDevNull) {
    // The empty case checks that the call leaves already open streams alone.
    const std::vector<std::vector<int>> cases = {{1}, {0, 1, 2}, {2}, {0, 2}, {}};
    for (const auto& closed : cases) {
        pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            for (int fd : closed) ::close(fd);
            ensure_standard_streams();
            int code = 0;
            for (int fd : closed)
                if (!is_dev_null(fd)) code = 1;
            // F_GETFD fails on a descriptor that is not open.
            if (::fcntl(0, F_GETFD) == -1 || ::fcntl(1, F_GETFD) == -1 || ::fcntl(2, F_GETFD) == -1) code = 2;
            // open returns the lowest free number, so a result of 2 or below means one of the
            // standard slots was left free.
            if (::open("/dev/null", O_RDONLY) <= 2) code = 3;
            ::_exit(code);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "closed streams: " << closed.size();
    }
}

TEST(StandardStreams, OutputToAPipeNobodyReadsFailsInsteadOfEndingTheProgram) {
    pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        int ends[2];
        // Exit status 10 keeps a pipe setup failure apart from a failed check.
        if (::pipe(ends) != 0) ::_exit(10);
        ::close(ends[0]);
        ::dup2(ends[1], STDOUT_FILENO);
        ensure_standard_streams();
        // The read end is already closed, so the write can only return with EPIPE if SIGPIPE no
        // longer ends the process.
        const bool failed = ::write(STDOUT_FILENO, "x", 1) == -1 && errno == EPIPE;
        ::_exit(failed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A process ended by SIGPIPE lands here and reports the signal number.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace brask::platform
