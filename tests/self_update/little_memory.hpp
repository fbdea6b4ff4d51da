#pragma once
// Running a piece of a test where memory is short, to show that it never needs
// more than a bound.
//
//   EXPECT_EQ(with_little_memory(256 << 20, [] { return big_job() ? "done" : "failed"; }), "done");
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <fstream>
#include <functional>
#include <string>

#include "support/in_child.hpp"

namespace brask::testing {

// The answer of `body`, run in a child process whose address space has only
// `headroom` bytes to spare: an attempt to allocate more fails there, not here.
// Empty when the child dies before it answers.
inline std::string with_little_memory(std::uint64_t headroom, const std::function<std::string()>& body) {
    return in_child([&]() -> std::string {
        std::ifstream statm("/proc/self/statm");
        std::uint64_t pages = 0;
        statm >> pages;
        const rlim_t limit = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + headroom;
        const rlimit bound{limit, limit};
        if (::setrlimit(RLIMIT_AS, &bound) != 0) return "no limit";
        try {
            return body();
        } catch (const std::exception& error) {
            return std::string("threw ") + error.what();
        }
    });
}

}  // namespace brask::testing
