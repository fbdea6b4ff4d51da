#pragma once
// Waiting for a condition in a test: look, pause, look again until a limit.
//
//   EXPECT_TRUE(wait_until([&] { return fs::exists(marker); }, 10s));
#include <chrono>
#include <functional>

namespace brask::testing {

// How a wait looks: the pause between two looks, and what runs before each look
// (a test that serves bus objects itself lets them answer there).
struct Polling {
    std::chrono::milliseconds pause{100};
    std::function<void()> before_look;
};

// Whether `done` holds within `limit`; it is looked at once more when the limit
// has passed.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit, const Polling& polling = {});

}  // namespace brask::testing
