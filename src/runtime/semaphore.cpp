#include "runtime/semaphore.hpp"

#include <optional>

namespace brask::runtime {

bool Semaphore::take_if_free() {
    std::lock_guard lock(mutex_);
    if (!waiters_.empty() || permits_ == 0) return false;
    --permits_;
    return true;
}

std::optional<Semaphore::Permit> Semaphore::try_acquire() {
    if (!take_if_free()) return std::nullopt;
    return Permit(this);
}

Task<Semaphore::Permit> Semaphore::acquire() {
    // A free permit is taken on the spot: the task goes on without leaving its thread.
    if (take_if_free()) co_return Permit(this);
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

void Semaphore::acquire_then(std::move_only_function<void(Permit)> granted) {
    std::unique_lock lock(mutex_);
    if (waiters_.empty() && permits_ > 0) {
        --permits_;
        lock.unlock();
        granted(Permit(this));
        return;
    }
    waiters_.push_back([this, granted = std::move(granted)]() mutable { granted(Permit(this)); });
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
