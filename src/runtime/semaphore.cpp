#include "runtime/semaphore.hpp"

#include <optional>

namespace brask::runtime {

Task<Semaphore::Permit> Semaphore::acquire() {
    co_await detail::suspend([this](detail::Resumer resume) {
        std::unique_lock lock(mutex_);
        if (waiters_.empty() && permits_ > 0) {
            --permits_;
            lock.unlock();
            resume();
        } else {
            waiters_.push_back(std::move(resume));
        }
    });
    co_return Permit(this);
}

void Semaphore::give_back() {
    std::unique_lock lock(mutex_);
    if (waiters_.empty()) {
        ++permits_;
        return;
    }
    // The permit passes straight to the longest waiter.
    auto next = std::move(waiters_.front());
    waiters_.pop_front();
    lock.unlock();
    next();
}

std::size_t Semaphore::available() const {
    std::lock_guard lock(mutex_);
    return permits_;
}

}  // namespace brask::runtime
