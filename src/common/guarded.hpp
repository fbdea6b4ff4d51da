#pragma once
// A value behind its own lock that remembers a failure inside: when an exception
// leaves `with` while the lock is held, the lock is marked poisoned for good. The
// value stays readable; each call site decides what the mark means for it.
#include <exception>
#include <expected>
#include <mutex>
#include <type_traits>
#include <utility>

namespace brask {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

struct PoisonedLock {};

template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Runs `f(value&)` under the lock. The answer is f's result, or PoisonedLock
    // when an earlier holder failed (then f does not run).
    template <class F>
    auto with(F&& f) -> std::expected<std::invoke_result_t<F, T&>, PoisonedLock> {
        std::lock_guard lock(mutex_);
        if (poisoned_) return std::unexpected(PoisonedLock{});
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F, T&>>) {
                std::forward<F>(f)(value_);
                return {};
            } else {
                return std::forward<F>(f)(value_);
            }
        } catch (...) {
            poisoned_ = true;
            throw;
        }
    }

    // A copy of the value, or PoisonedLock.
    std::expected<T, PoisonedLock> get() {
        return with([](T& v) { return v; });
    }

    // Replaces the value, or PoisonedLock.
    std::expected<void, PoisonedLock> set(T value) {
        return with([&](T& v) { v = std::move(value); });
    }

    bool poisoned() {
        std::lock_guard lock(mutex_);
        return poisoned_;
    }

private:
    std::mutex mutex_;
    bool poisoned_ = false;
    T value_{};
};

}  // namespace brask
