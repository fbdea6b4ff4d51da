#include "runtime/blocking_pool.hpp"
#include "runtime/task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <algorithm>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brask::runtime {
namespace {

using namespace std::chrono_literals;

int process_threads() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
    return -1;
}

// Jobs that must all run at once (each waits for the others) get a thread each;
// jobs that a task runs one after another reuse a thread, also when the task
// posts its next job the moment the last one handed back its result.
TEST(BlockingPool, StartsThreadsOnlyForJobsThatRunAtOnce) {
    BlockingPool pool(64);
    EXPECT_EQ(pool.threads(), 0u);

    std::latch together(4);
    std::latch finished(4);
    for (int i = 0; i < 4; ++i) {
        pool.post([&] {
            together.arrive_and_wait();
            finished.count_down();
        });
    }
    finished.wait();
    EXPECT_EQ(pool.threads(), 4u);

    auto one_after_another = [&pool]() -> Task<int> {
        int sum = 0;
        for (int i = 0; i < 2000; ++i) sum += co_await run_blocking(pool, [i] { return i % 2; });
        co_return sum;
    };
    EXPECT_EQ(block_on(one_after_another()), 1000);
    EXPECT_EQ(pool.threads(), 4u);
}

// At the limit, further jobs wait for a free thread; none is lost.
TEST(BlockingPool, QueuesJobsAtItsLimit) {
    BlockingPool pool(2);
    std::promise<void> open;
    auto gate = open.get_future().share();
    std::atomic<int> inside{0}, most{0};
    std::latch all(12);
    for (int i = 0; i < 12; ++i) {
        pool.post([&, gate] {
            int now = ++inside;
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
            gate.wait();
            --inside;
            all.count_down();
        });
    }
    while (inside.load() < 2) std::this_thread::yield();  // both threads block on the gate
    std::this_thread::sleep_for(20ms);                     // room for a third, which must not come
    EXPECT_EQ(inside.load(), 2);
    open.set_value();
    all.wait();

    EXPECT_EQ(pool.threads(), 2u);
    EXPECT_EQ(most.load(), 2);
}

TEST(BlockingPool, StopDropsQueuedJobsAndJoinsItsThreads) {
    std::atomic<int> ran{0};
    {
        BlockingPool pool(1);
        std::promise<void> entered, release;
        auto gate = release.get_future().share();
        pool.post([&, gate] {
            entered.set_value();
            gate.wait();
            ++ran;
        });
        for (int i = 0; i < 5; ++i) pool.post([&] { ++ran; });
        entered.get_future().wait();
        std::thread opener([&] {
            while (pool.threads() != 0) std::this_thread::yield();  // stop() has taken the queue
            release.set_value();
        });
        pool.stop();  // waits for the running job, drops the five queued ones
        opener.join();
        pool.post([&] { ++ran; });  // after stop: dropped
    }
    EXPECT_EQ(ran.load(), 1);
}

// The process-wide runtime does not hold threads that only wait: after blocking
// work four at a time, it has its task threads and about four blocking ones.
TEST(BlockingPool, TheRuntimeHoldsFewThreadsForBlockingWork) {
    auto four_at_once = []() -> Task<void> {
        auto latch = std::make_shared<std::latch>(4);
        std::vector<JoinHandle<void>> jobs;
        for (int i = 0; i < 4; ++i) {
            auto job = [latch]() -> Task<void> {
                auto meet = [latch] { latch->arrive_and_wait(); };
                co_await run_blocking(std::move(meet));
            };
            jobs.push_back(spawn(job()));
        }
        co_await join_all(std::move(jobs));
    };
    block_on(four_at_once());
    const int task_threads = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    EXPECT_GE(runtime().blocking().threads(), 4u);
    // gtest's own thread, the task threads, the blocking threads that other tests
    // of this program needed (a handful), and slack.
    EXPECT_LE(process_threads(), 1 + task_threads + 16);
}

}  // namespace
}  // namespace brask::runtime
