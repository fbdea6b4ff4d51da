#pragma once
// The asynchronous runtime: a pool of worker threads for tasks (coroutines) and a
// pool for blocking work (files, hashing, decompression, process start, blocking
// HTTP transfers) that grows only as far as jobs run at once. Tasks never block a worker thread: anything that waits
// on the system goes through `run_blocking`, anything that waits on time or other
// tasks through `co_await`.
//
//   using brask::runtime::Task;
//   Task<int> count_lines(std::filesystem::path file) {       // parameters by value
//       co_await brask::runtime::sleep_for(std::chrono::milliseconds(10));
//       auto count = [file] { return lines_in(file); };          // its own statement!
//       co_return co_await brask::runtime::run_blocking(std::move(count));
//   }
//   auto handle = brask::runtime::spawn(count_lines("a.txt"));  // starts at once
//   brask::Result<int> lines = co_await handle.join();         // error: task threw
//   int n = brask::runtime::block_on(count_lines("a.txt"));     // from a plain thread
//
// Rules: a coroutine's parameters are copied into it, so take them by value (no
// references or views into the caller's locals, since a spawned task may outlive
// them). Blocking work must not wait for other blocking work. `block_on` is for
// threads outside the runtime (the event loop, tests).
//
// Compiler trap (GCC 12): inside a coroutine, a lambda or a brace-initialised
// struct written as a temporary within a `co_await` expression is destroyed twice,
// e.g. `co_await run_blocking([path] {...})` or `co_await get(Request{.url = u})`.
// A lambda capturing only numbers, pointers or references is harmless; anything
// else (strings, paths, shared pointers) corrupts memory. Name such a value in its
// own statement first and pass it with std::move.
#include "common/result.hpp"
#include "runtime/asio.hpp"
#include "runtime/blocking_pool.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace brask::runtime {

template <class T = void>
using Task = asio::awaitable<T>;

using Executor = asio::thread_pool::executor_type;

class Runtime {
public:
    Runtime(std::size_t task_threads, std::size_t blocking_threads);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    Executor tasks() { return task_pool_.get_executor(); }
    BlockingPool& blocking() { return blocking_pool_; }

    // Stops both pools and waits for their threads; queued work is dropped.
    void stop();

private:
    asio::thread_pool task_pool_;
    BlockingPool blocking_pool_;
};

// Threads of the process-wide runtime: one task thread per logical processor (at
// least 2), and blocking threads started on demand up to this limit, enough for
// every check and download of two patch runs and the long transfers besides.
inline constexpr std::size_t kBlockingThreads = 64;

// The process-wide runtime, created on first use and never destroyed.
Runtime& runtime();

// Each spawned task and blocking job has a number of its own, for the texts below.
std::uint64_t next_task_id();

// The runtime's text for task `id` that ended with `error`: `task 7 panicked with
// message "disk full"` (the message quoted and escaped), or `task 7 panicked` when
// the failure carries no message.
std::string task_failure_text(std::uint64_t id, std::exception_ptr error);

// What `run_blocking` throws when its job fails: what() is the text above.
struct TaskFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A text for an exception that ended some work: a TaskFailed's own text, otherwise
// one that names the exception's message.
std::string describe_exception(std::exception_ptr error);

}  // namespace brask::runtime
