#include "support/wait.hpp"

#include <thread>

namespace brask::testing {

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit, const Polling& polling) {
    auto look = [&] {
        if (polling.before_look) polling.before_look();
        return done();
    };
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (look()) return true;
        std::this_thread::sleep_for(polling.pause);
    }
    return look();
}

}  // namespace brask::testing
