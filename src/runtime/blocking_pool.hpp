#pragma once
// The pool for blocking work. It starts a thread only when a job finds every
// thread busy, up to its limit, so the process holds as many blocking threads as
// it has ever had jobs at once, not the limit. Started threads stay until stop().
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brask::runtime {

class BlockingPool {
public:
    explicit BlockingPool(std::size_t max_threads);
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    using Job = std::move_only_function<void()>;

    // Runs `job` on a pool thread; an idle thread takes it, else a new one unless
    // the limit is reached, else it waits in order for the next free thread.
    // After stop() the job is dropped.
    void post(Job job);

    // Drops queued jobs, lets running ones end and joins every thread.
    void stop();

    // Threads started so far.
    std::size_t threads() const;
    bool running_in_this_thread() const;

    // Called by a job as its last act (after it has handed on its result): the
    // thread counts as free, so a job posted in reaction to that result waits for
    // this thread instead of starting another.
    static void job_finishing();

private:
    void work();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::vector<std::thread> threads_;
    std::size_t max_threads_;
    // Threads on their way to the queue, each of which will take a job:
    std::size_t wakeups_ = 0;    // woken idle threads
    std::size_t finishing_ = 0;  // threads whose job called job_finishing()
    std::size_t starting_ = 0;   // threads started and not yet at the queue
    std::size_t idle_ = 0;       // threads waiting for a wake-up
    bool stopping_ = false;
};

}  // namespace brask::runtime
