#pragma once
// Waiting for a share of something without holding a thread.
//
//   Semaphore downloads(3);                       // must outlive its permits
//   { auto permit = co_await downloads.acquire(); ... }   // released at scope end
//
//   AsyncLock<std::optional<std::string>> first_error;   // a mutex across co_await
//   { auto guard = co_await first_error.lock(); if (!*guard) *guard = text; }
//
// Permits go out in the order in which they were asked for (first come, first
// served), also when a permit is free while others still wait. A semaphore or lock
// must outlive its permits, guards and waiters (share it through a shared_ptr when
// tasks outlive its creator).
#include "runtime/resumer.hpp"
#include "runtime/runtime.hpp"

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace brask::runtime {

class Semaphore {
public:
    explicit Semaphore(std::size_t permits) : permits_(permits) {}
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // One permit; given back when it is destroyed or released.
    class Permit {
    public:
        Permit() = default;
        Permit(Permit&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Permit& operator=(Permit&& other) noexcept {
            if (this != &other) {
                release();
                owner_ = std::exchange(other.owner_, nullptr);
            }
            return *this;
        }
        ~Permit() { release(); }

        void release() {
            if (owner_) std::exchange(owner_, nullptr)->give_back();
        }
        bool owns() const { return owner_ != nullptr; }

    private:
        friend class Semaphore;
        explicit Permit(Semaphore* owner) : owner_(owner) {}
        Semaphore* owner_ = nullptr;
    };

    // A free permit is taken at once, without suspending; otherwise the task waits
    // its turn and continues on its own executor once a permit is passed to it.
    Task<Permit> acquire();
    // A permit if one is free and nobody waits; never waits.
    std::optional<Permit> try_acquire();
    // Calls `granted` with a permit in the same order as acquire(): at once on this
    // thread when one is free, else on the thread that gives the permit back.
    // `granted` must only hand the permit on (e.g. post work), never wait.
    void acquire_then(std::move_only_function<void(Permit)> granted);

    // Permits free right now (for tests and diagnostics).
    std::size_t available() const;

private:
    bool take_if_free();
    void give_back();

    mutable std::mutex mutex_;
    std::size_t permits_;
    // Woken in order, outside the lock, each with a permit already taken for it.
    std::deque<std::move_only_function<void()>> waiters_;
};

template <class T>
class AsyncLock {
public:
    AsyncLock() = default;
    explicit AsyncLock(T value) : value_(std::move(value)) {}

    // Access to the value while it is held.
    class Guard {
    public:
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

    private:
        friend class AsyncLock;
        Guard(Semaphore::Permit permit, T* value) : permit_(std::move(permit)), value_(value) {}
        Semaphore::Permit permit_;
        T* value_;
    };

    Task<Guard> lock() {
        auto permit = co_await gate_.acquire();
        co_return Guard(std::move(permit), &value_);
    }

private:
    Semaphore gate_{1};
    T value_{};
};

}  // namespace brask::runtime
