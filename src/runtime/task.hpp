#pragma once
// Tasks on the runtime: spawn, join, wait for blocking work, sleep, and run a task
// to its end from a plain thread. See runtime.hpp for the rules.
//
//   std::vector<JoinHandle<bool>> handles;
//   for (auto& entry : entries) handles.push_back(spawn(check(entry)));  // no thread each
//   std::vector<Result<bool>> answers = co_await join_all(std::move(handles));
#include "common/result.hpp"
#include "runtime/resumer.hpp"
#include "runtime/runtime.hpp"

#include "runtime/asio.hpp"

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace brask::runtime {

// The handle of a spawned task. Dropping it detaches the task, which runs on.
template <class T>
class JoinHandle {
public:
    // The task's answer, or the description of the exception that ended it.
    // Call once.
    Task<Result<T>> join() {
        auto state = state_;
        auto park = [state](detail::Resumer resume) {
            std::unique_lock lock(state->mutex);
            if (state->outcome) {
                lock.unlock();
                resume();
            } else {
                state->waiter.emplace(std::move(resume));
            }
        };
        co_await detail::suspend(std::move(park));
        Result<T> outcome = std::move(*state->outcome);
        co_return outcome;
    }

    bool finished() const {
        std::lock_guard lock(state_->mutex);
        return state_->outcome.has_value();
    }

private:
    struct State {
        std::mutex mutex;
        std::optional<Result<T>> outcome;
        std::optional<detail::Resumer> waiter;

        void finish(Result<T> value) {
            std::unique_lock lock(mutex);
            outcome.emplace(std::move(value));
            auto resume = std::exchange(waiter, std::nullopt);
            lock.unlock();
            if (resume) (*resume)();
        }
    };

    explicit JoinHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

    static Task<void> drive(std::shared_ptr<State> state, Task<T> task, std::uint64_t id) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                state->finish({});
            } else {
                state->finish(co_await std::move(task));
            }
        } catch (...) {
            state->finish(fail(task_failure_text(id, std::current_exception())));
        }
    }

    template <class U, class E>
    friend JoinHandle<U> spawn(E executor, Task<U> task);

    std::shared_ptr<State> state_;
};

// Starts `task` on `executor` (the runtime's task pool by default) and answers its
// handle at once.
template <class T, class E>
JoinHandle<T> spawn(E executor, Task<T> task) {
    auto state = std::make_shared<typename JoinHandle<T>::State>();
    asio::co_spawn(executor, JoinHandle<T>::drive(state, std::move(task), next_task_id()), asio::detached);
    return JoinHandle<T>(std::move(state));
}

template <class T>
JoinHandle<T> spawn(Task<T> task) {
    return spawn(runtime().tasks(), std::move(task));
}

// Waits for every task; the answers come in the order of `handles`.
template <class T>
Task<std::vector<Result<T>>> join_all(std::vector<JoinHandle<T>> handles) {
    std::vector<Result<T>> answers;
    answers.reserve(handles.size());
    for (auto& handle : handles) {
        auto answer = co_await handle.join();
        answers.push_back(std::move(answer));
    }
    co_return answers;
}

// Runs `fn()` on the blocking pool and continues with its value on the caller's
// executor. An exception from `fn` comes back here as a TaskFailed.
template <class F>
auto run_blocking(BlockingPool& pool, F fn) -> Task<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    std::optional<Value> value;
    std::exception_ptr error;
    const std::uint64_t id = next_task_id();
    auto park = [&, fn = std::move(fn)](detail::Resumer resume) mutable {
        pool.post([&, fn = std::move(fn), resume = std::move(resume)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    fn();
                    value.emplace();
                } else {
                    value.emplace(fn());
                }
            } catch (...) {
                error = std::make_exception_ptr(TaskFailed(task_failure_text(id, std::current_exception())));
            }
            // The next job of the resumed task may come back to this thread.
            BlockingPool::job_finishing();
            resume();
        });
    };
    co_await detail::suspend(std::move(park));
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<R>) co_return std::move(*value);
}

template <class F>
auto run_blocking(F fn) -> Task<std::invoke_result_t<F&>> {
    return run_blocking(runtime().blocking(), std::move(fn));
}

// Waits without holding a thread.
inline Task<void> sleep_for(std::chrono::steady_clock::duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

// Runs `task` on the runtime and blocks the calling thread until it ends; an
// exception from the task is rethrown here. Never call it from a runtime thread.
template <class T>
T block_on(Task<T> task, Executor executor = runtime().tasks()) {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    // An exception comes over as a value, moved out of the runtime's hands, so the
    // caller holds its only reference: the runtime thread, which drops the promise
    // after the caller has woken, never frees what the caller may still be reading.
    using Outcome = std::variant<Value, std::exception_ptr>;
    std::promise<Outcome> promise;
    auto future = promise.get_future();
    auto fulfil = [](Task<T> task, std::promise<Outcome> promise) -> Task<void> {
        std::exception_ptr error;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                promise.set_value(Outcome(std::in_place_index<0>));
            } else {
                promise.set_value(Outcome(std::in_place_index<0>, co_await std::move(task)));
            }
            co_return;
        } catch (...) {
            error = std::current_exception();
        }
        // Only once the handler has ended does this thread hold nothing of it but `error`.
        promise.set_value(Outcome(std::in_place_index<1>, std::move(error)));
    };
    asio::co_spawn(executor, fulfil(std::move(task), std::move(promise)), asio::detached);
    Outcome outcome = future.get();
    if (auto* error = std::get_if<1>(&outcome)) std::rethrow_exception(*error);
    if constexpr (!std::is_void_v<T>) return std::move(std::get<0>(outcome));
}

}  // namespace brask::runtime
