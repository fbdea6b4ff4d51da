#include "runtime/semaphore.hpp"
#include "runtime/task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace brask::runtime {
namespace {

using namespace std::chrono_literals;

// Runs an io_context on this thread until every spawned task is done; tasks start
// in spawn order, so the order of their requests is known.
struct OneThread {
    asio::io_context io;
    void run() { io.run(); }
};

TEST(Semaphore, HandsOutPermitsInRequestOrder) {
    OneThread loop;
    Semaphore gate(1);
    std::vector<int> order;

    auto holder = [&]() -> Task<void> {
        auto permit = co_await gate.acquire();
        order.push_back(0);
        co_await sleep_for(20ms);  // the others queue up meanwhile
        permit.release();
        // A newcomer asking right after the release must queue behind the waiters.
        asio::co_spawn(loop.io, [&]() -> Task<void> {
            auto p = co_await gate.acquire();
            order.push_back(99);
        }, asio::detached);
    };
    auto waiter = [&](int index) -> Task<void> {
        auto permit = co_await gate.acquire();
        order.push_back(index);
        co_await sleep_for(1ms);
    };
    asio::co_spawn(loop.io, holder(), asio::detached);
    for (int i = 1; i <= 5; ++i) asio::co_spawn(loop.io, waiter(i), asio::detached);
    loop.run();

    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 99}));
    EXPECT_EQ(gate.available(), 1u);
}

TEST(Semaphore, NeverLetsMoreThanItsPermitsThroughOnManyThreads) {
    Semaphore gate(3);
    std::atomic<int> inside{0}, most{0};
    auto task = [&]() -> Task<void> {
        auto permit = co_await gate.acquire();
        int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {}
        co_await sleep_for(1ms);
        --inside;
    };
    std::vector<JoinHandle<void>> handles;
    for (int i = 0; i < 200; ++i) handles.push_back(spawn(task()));
    auto results = block_on(join_all(std::move(handles)));

    EXPECT_EQ(results.size(), 200u);
    EXPECT_EQ(most.load(), 3);
    EXPECT_EQ(gate.available(), 3u);
}

TEST(AsyncLock, KeepsOthersOutAcrossAwaits) {
    AsyncLock<int> counter(0);
    auto bump = [&]() -> Task<void> {
        auto guard = co_await counter.lock();
        int before = *guard;
        // Give every other task a chance to run while the lock is held.
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        *guard = before + 1;
    };
    std::vector<JoinHandle<void>> handles;
    for (int i = 0; i < 1000; ++i) handles.push_back(spawn(bump()));
    block_on(join_all(std::move(handles)));

    auto read = [&]() -> Task<int> { co_return *co_await counter.lock(); };
    EXPECT_EQ(block_on(read()), 1000);
}

// A free permit is taken without suspending: the task goes on at once, before
// anything else queued on its thread, and on the same thread.
TEST(Semaphore, AFreePermitIsTakenWithoutLeavingTheTask) {
    OneThread loop;
    Semaphore gate(2);
    std::vector<std::string> order;
    auto task = [&]() -> Task<void> {
        asio::post(loop.io, [&] { order.push_back("queued before"); });
        auto first = co_await gate.acquire();
        order.push_back("first permit");
        auto second = co_await gate.acquire();
        order.push_back("second permit");
    };
    asio::co_spawn(loop.io, task(), asio::detached);
    loop.run();

    EXPECT_EQ(order, (std::vector<std::string>{"first permit", "second permit", "queued before"}));
    EXPECT_EQ(gate.available(), 2u);
}

TEST(Semaphore, TryAcquireTakesOnlyAFreePermitThatNobodyWaitsFor) {
    OneThread loop;
    Semaphore gate(1);
    std::vector<std::string> order;
    auto holder = [&]() -> Task<void> {
        auto permit = gate.try_acquire();
        EXPECT_TRUE(permit.has_value());
        EXPECT_FALSE(gate.try_acquire().has_value());  // none left
        co_await sleep_for(10ms);                       // a waiter queues meanwhile
        permit.reset();                                 // passes to the waiter
        EXPECT_FALSE(gate.try_acquire().has_value());  // the waiter's, not ours
        order.push_back("holder done");
    };
    auto waiter = [&]() -> Task<void> {
        auto permit = co_await gate.acquire();
        order.push_back("waiter");
    };
    asio::co_spawn(loop.io, holder(), asio::detached);
    asio::co_spawn(loop.io, waiter(), asio::detached);
    loop.run();

    EXPECT_EQ(order, (std::vector<std::string>{"holder done", "waiter"}));
    EXPECT_EQ(gate.available(), 1u);
}

}  // namespace
}  // namespace brask::runtime
