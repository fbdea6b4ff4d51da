#include "runtime/permitted_job.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace brask::runtime {
namespace {

// Jobs queued at a semaphore of 2 permits: never more than 2 at once, each gets
// its answer back, and a job that gives its permit back as its last act hands its
// thread to the next job: the pool needs no more threads than permits.
TEST(PermittedJob, RunsInTurnOnAsManyThreadsAsPermits) {
    BlockingPool pool(16);
    Semaphore gate(2);
    std::atomic<int> inside{0}, most{0};
    auto one = [&](int index) -> Task<int> {
        auto job = [&, index](Semaphore::Permit& permit) {
            const int now = ++inside;
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            --inside;
            BlockingPool::job_finishing();
            permit.release();
            return index * 3;
        };
        auto answer = co_await run_blocking_with_permit(gate, std::move(job), pool);
        EXPECT_FALSE(answer.permit.owns());
        co_return answer.value;
    };
    auto all = [&]() -> Task<std::vector<Result<int>>> {
        std::vector<JoinHandle<int>> handles;
        for (int i = 0; i < 300; ++i) handles.push_back(spawn(one(i)));
        co_return co_await join_all(std::move(handles));
    };
    const auto answers = block_on(all());

    ASSERT_EQ(answers.size(), 300u);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(answers[i], i * 3);
    EXPECT_EQ(most.load(), 2);
    EXPECT_LE(pool.threads(), 2u);
    EXPECT_EQ(gate.available(), 2u);
}

// A job that keeps its permit hands it to the task; one that throws gives it back.
TEST(PermittedJob, AKeptPermitGoesToTheTaskAndAFailureGivesItBack) {
    Semaphore gate(1);
    auto kept = [](Semaphore& gate) -> Task<std::size_t> {
        auto answer = co_await run_blocking_with_permit(gate, [](Semaphore::Permit&) { return 7; });
        EXPECT_TRUE(answer.permit.owns());
        co_return gate.available();  // still held here
    };
    EXPECT_EQ(block_on(kept(gate)), 0u);
    EXPECT_EQ(gate.available(), 1u);

    auto throwing = [](Semaphore& gate) -> Task<void> {
        auto job = [](Semaphore::Permit&) -> int { throw std::runtime_error("no disk"); };
        co_await run_blocking_with_permit(gate, std::move(job));
    };
    EXPECT_THROW(block_on(throwing(gate)), TaskFailed);
    EXPECT_EQ(gate.available(), 1u);
}

}  // namespace
}  // namespace brask::runtime
