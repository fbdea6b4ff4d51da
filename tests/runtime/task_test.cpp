/*
 * Tests of the task runtime: a hundred thousand spawned tasks that pass a semaphore and call
 * run_blocking must leave the process thread count bounded; joining a task that threw gives error
 * text naming the task's number; run_blocking runs its job on another thread and resumes the task
 * on the task pool; a failed blocking job becomes a TaskFailed whose text describe_exception
 * repeats unchanged; sleep_for waits at least its duration. Thread counts come from
 * /proc/self/status, so these checks need Linux.
 */
#include "runtime/semaphore.hpp"
#include "runtime/task.hpp"
#include "support/regex.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace brask::runtime {
namespace {

using namespace std::chrono_literals;

// Finds the "Threads:" line; substr(8) skips that eight-character label and stoi skips the
// whitespace after it, so "Threads:\t12" gives 12. Returns -1 if no such line is read.
int thread_count() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
    return -1;
}

TEST(Tasks, HundredThousandTasksShareABoundedSetOfThreads) {
    runtime();  // the pools exist before the first count
    const int before = thread_count();
    // Eight permits cap how many tasks sit in run_blocking at once, so the blocking pool should
    // need at most eight threads.
    Semaphore checks(8);
    std::atomic<int> most_threads{0};

    auto check = [&](int index) -> Task<int> {
        // The permit lives until the coroutine ends, so it covers the blocking call below.
        auto permit = co_await checks.acquire();
        int doubled = co_await run_blocking([index] { return index * 2; });
        // Only indices 0, 1000, ..., 99000 sample the count: 100 reads of /proc instead of 100000.
        if (index % 1000 != 0) co_return doubled;
        int now = thread_count();
        int seen = most_threads.load();
        // Raises most_threads to the largest sample; a failed compare_exchange_weak reloads seen,
        // and the loop stops once now no longer exceeds it.
        while (now > seen && !most_threads.compare_exchange_weak(seen, now)) {}
        co_return doubled;
    };
    auto all = [&]() -> Task<std::vector<Result<int>>> {
        std::vector<JoinHandle<int>> handles;
        // join_all returns results in handle order, so results[i] belongs to task i.
        for (int i = 0; i < 100000; ++i) handles.push_back(spawn(check(i)));
        co_return co_await join_all(std::move(handles));
    };
    auto results = block_on(all());

    ASSERT_EQ(results.size(), 100000u);
    for (int i = 0; i < 100000; ++i) ASSERT_EQ(results[i], i * 2) << i;
    // No thread per task: at most one blocking thread per permit joins the pool.
    EXPECT_LE(most_threads.load(), before + 8 + 2);
}

TEST(Tasks, JoinReportsATaskThatThrew) {
    auto boom = []() -> Task<int> {
        // Sleeping first makes the throw happen after the task has suspended, not at spawn.
        co_await sleep_for(1ms);
        throw std::runtime_error("boom");
    };
    auto fine = []() -> Task<void> { co_return; };
    auto both = [&]() -> Task<std::pair<Result<int>, Status>> {
        auto a = spawn(boom());
        auto b = spawn(fine());
        co_return std::pair{co_await a.join(), co_await b.join()};
    };
    auto [a, b] = block_on(both());

    ASSERT_FALSE(a.has_value());
    // The task number varies between runs, so only its digits are matched.
    EXPECT_TRUE(std::regex_match(a.error(), std::regex(R"(task \d+ panicked with message "boom")"))) << a.error();
    EXPECT_TRUE(b.has_value());
}

TEST(Tasks, RunBlockingUsesTheBlockingPoolAndReturnsToTheTask) {
    auto task = []() -> Task<std::pair<bool, bool>> {
        auto task_thread = std::this_thread::get_id();
        // A unique_ptr result shows that a move-only value comes back through run_blocking.
        auto value = co_await run_blocking([] { return std::make_unique<std::thread::id>(std::this_thread::get_id()); });
        bool elsewhere = *value != task_thread;
        // Checks that the task resumed on the task executor rather than staying on the blocking
        // thread.
        bool back_on_tasks = runtime().tasks().running_in_this_thread();
        co_return std::pair{elsewhere, back_on_tasks};
    };
    auto [elsewhere, back_on_tasks] = block_on(task());
    EXPECT_TRUE(elsewhere);
    EXPECT_TRUE(back_on_tasks);
}

TEST(Tasks, AFailedBlockingJobIsDescribedByItsNumberAndMessage) {
    struct Case {
        std::function<void()> job;
        std::string expected;  // the text after "task <n> "
    };
    // The first case shows the quote, backslash, tab and newline of the message escaped in the
    // text; the second, an exception that is not std::exception, gives only "panicked" with no
    // message.
    const Case cases[] = {
        {[] { throw std::runtime_error("disk \"C:\\\" on\tfire\n"); },
         R"(panicked with message "disk \"C:\\\" on\tfire\n")"},
        {[] { throw 42; }, "panicked"},
    };
    for (const Case& c : cases) {
        auto task = [job = c.job]() -> Task<void> { co_await run_blocking(job); };
        try {
            block_on(task());
            // Reached only if block_on returned instead of throwing.
            ADD_FAILURE() << "no failure for " << c.expected;
        } catch (const TaskFailed& failed) {
            std::smatch parts;
            std::string text = failed.what();
            ASSERT_TRUE(std::regex_match(text, parts, std::regex(R"(task \d+ (.*))"))) << text;
            EXPECT_EQ(parts[1], c.expected);
            // A TaskFailed passed to describe_exception yields its own text, not a second
            // wrapping.
            EXPECT_EQ(describe_exception(std::make_exception_ptr(failed)), text);
        }
    }
}

TEST(Tasks, SleepWaitsAtLeastItsDuration) {
    auto start = std::chrono::steady_clock::now();
    block_on(sleep_for(30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

}  // namespace
}  // namespace brask::runtime
