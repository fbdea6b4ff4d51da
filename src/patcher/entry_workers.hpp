#pragma once
// A fixed set of workers for a long list of small jobs, such as checking every
// file of a manifest: each worker takes the next index from a shared counter and
// does the job inline on its own thread, reusing its buffers. Nothing is spawned,
// allocated or handed between threads per index.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

#include "runtime/task.hpp"

namespace brask::patcher {

namespace detail {

// Hands out indexes in increasing order and wakes the waiter once every index
// taken has been dealt with.
class EntryCursor {
public:
    explicit EntryCursor(std::size_t count) : count_(count) {}

    bool any_left() const { return next_.load(std::memory_order_relaxed) < count_; }
    bool take(std::size_t& index) {
        index = next_.fetch_add(1, std::memory_order_relaxed);
        return index < count_;
    }
    void finish_one() {
        if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == count_) finished_.notify_all();
    }
    // Blocks until finish_one() was called for every index.
    void wait_all() const {
        for (auto done = finished_.load(std::memory_order_acquire); done < count_;
             done = finished_.load(std::memory_order_acquire)) {
            finished_.wait(done, std::memory_order_acquire);
        }
    }

private:
    const std::size_t count_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> finished_{0};
};

template <class Scratch, class Visit>
struct WorkerShare {
    WorkerShare(std::size_t count, Visit visit) : cursor(count), visit(std::move(visit)) {}

    // One worker's life: build its scratch (only if work is left), then take
    // indexes until none is left.
    void drain() {
        if (!cursor.any_left()) return;
        Scratch scratch;
        std::size_t index = 0;
        while (cursor.take(index)) {
            visit(index, scratch);
            cursor.finish_one();
        }
    }

    EntryCursor cursor;
    Visit visit;
};

template <class Share>
runtime::Task<void> help(std::shared_ptr<Share> share) {
    auto job = [share] { share->drain(); };
    co_await runtime::run_blocking(std::move(job));
}

}  // namespace detail

// Calls `visit(index, scratch)` once for each index below `count`, taken in
// increasing order, on at most `workers` threads of the runtime's pool for
// blocking work at a time; each thread builds one Scratch and reuses it. The
// calling task waits without holding a thread and resumes once, after the last
// call has returned. `visit` must not throw. What it refers to must outlive this
// task only: a worker that starts late finds nothing left and touches nothing.
// When the pool is busy, the caller's own worker takes every index itself.
template <class Scratch, class Visit>
runtime::Task<void> for_each_on_workers(std::size_t count, std::size_t workers, Visit visit) {
    if (count == 0) co_return;
    using Share = detail::WorkerShare<Scratch, Visit>;
    auto share = std::make_shared<Share>(count, std::move(visit));
    const std::size_t helpers = std::min(std::max<std::size_t>(workers, 1), count) - 1;
    // The helpers are asked for once the lead runs, so they queue behind it: the
    // lead never waits for a helper that has not begun.
    auto lead = [share, helpers] {
        for (std::size_t i = 0; i < helpers; ++i) (void)runtime::spawn(detail::help(share));
        share->drain();
        share->cursor.wait_all();
    };
    co_await runtime::run_blocking(std::move(lead));
}

}  // namespace brask::patcher
