#pragma once
// Running a piece of a test where memory is short, to show that it never needs
// more than a bound.
//
//   EXPECT_EQ(with_little_memory(256 << 20, [] { return big_job() ? "done" : "failed"; }), "done");
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <fstream>
#include <functional>
#include <string>

namespace brask::testing {

// The answer of `body`, run in a child process whose address space has only
// `headroom` bytes to spare: an attempt to allocate more fails there, not here.
// Empty when the child dies before it answers.
inline std::string with_little_memory(std::uint64_t headroom, const std::function<std::string()>& body) {
    int report[2];
    if (::pipe(report) != 0) return "no pipe";
    pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        std::string answer;
        std::ifstream statm("/proc/self/statm");
        std::uint64_t pages = 0;
        statm >> pages;
        const rlim_t limit = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + headroom;
        const rlimit bound{limit, limit};
        if (::setrlimit(RLIMIT_AS, &bound) != 0) {
            answer = "no limit";
        } else {
            try {
                answer = body();
            } catch (const std::exception& error) {
                answer = std::string("threw ") + error.what();
            }
        }
        (void)!::write(report[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t count; (count = ::read(report[0], buffer, sizeof(buffer))) > 0;) answer.append(buffer, count);
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    return answer;
}

}  // namespace brask::testing
