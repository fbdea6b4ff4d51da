#include "runtime/blocking_pool.hpp"

#include <algorithm>
#include <utility>

namespace brask::runtime {

namespace {

// The pool whose thread is running this code, if any, and whether its current job
// has called job_finishing().
thread_local BlockingPool* current_pool = nullptr;
thread_local bool current_job_finishing = false;

}  // namespace

BlockingPool::BlockingPool(std::size_t max_threads) : max_threads_(std::max<std::size_t>(1, max_threads)) {}

BlockingPool::~BlockingPool() { stop(); }

void BlockingPool::post(Job job) {
    std::unique_lock lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
    if (jobs_.size() <= wakeups_ + finishing_ + starting_) return;  // a thread on its way takes it
    if (idle_ > 0) {
        --idle_;
        ++wakeups_;
        // Notified under the lock: once it is released the job may run, finish and
        // let its owner destroy the pool before this thread touches it again.
        wake_.notify_one();
        return;
    }
    if (threads_.size() < max_threads_) {
        ++starting_;
        threads_.emplace_back([this] { work(); });
    }
    // Otherwise the job waits for the next thread that finishes.
}

void BlockingPool::job_finishing() {
    BlockingPool* pool = current_pool;
    if (!pool || current_job_finishing) return;
    std::lock_guard lock(pool->mutex_);
    current_job_finishing = true;
    ++pool->finishing_;
}

void BlockingPool::work() {
    current_pool = this;
    std::unique_lock lock(mutex_);
    --starting_;
    for (;;) {
        while (jobs_.empty()) {
            if (stopping_) return;
            ++idle_;
            wake_.wait(lock, [this] { return wakeups_ > 0 || stopping_; });
            if (stopping_) return;
            --wakeups_;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        job = nullptr;  // whatever it holds goes before the next wait
        lock.lock();
        if (std::exchange(current_job_finishing, false)) --finishing_;
    }
}

void BlockingPool::stop() {
    std::vector<std::thread> started;
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(jobs_);
        started.swap(threads_);
    }
    wake_.notify_all();
    for (auto& thread : started) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();  // stop() called by one of the pool's own jobs
        } else {
            thread.join();
        }
    }
}

std::size_t BlockingPool::threads() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

bool BlockingPool::running_in_this_thread() const { return current_pool == this; }

}  // namespace brask::runtime
