#pragma once
// Running a piece of a test in a child process of its own, for what must not
// touch the test process: a limit, a forked guard, a crash.
//
//   EXPECT_EQ(in_child([] { return std::to_string(::getpid()); }).empty(), false);
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace brask::testing {

// The text `body` answers in a forked child; empty when the child dies before
// it answers.
inline std::string in_child(const std::function<std::string()>& body) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        const std::string answer = body();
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
