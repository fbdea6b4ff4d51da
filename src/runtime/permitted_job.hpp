#pragma once
// Blocking work that needs a permit of a semaphore, without a thread hop for the
// wait: the job is queued at the semaphore itself and runs on the blocking pool as
// soon as its permit is free. A job that gives its permit back as its last act
// (after BlockingPool::job_finishing()) lets the next queued job run on the same
// thread, so a run of permitted jobs flows from one to the next without waking
// any thread.
//
//   auto [permit, done] = co_await run_blocking_with_permit(*gate, [&](Semaphore::Permit& p) {
//       bool ok = work();
//       if (ok) { BlockingPool::job_finishing(); p.release(); }   // the next job may start here
//       return ok;
//   });
//   // `permit` is still held when the job kept it.
#include "runtime/semaphore.hpp"
#include "runtime/task.hpp"

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace brask::runtime {

template <class R>
struct PermittedResult {
    Semaphore::Permit permit;  // empty when the job gave it back
    R value;
};

// Waits (in the semaphore's order) for a permit of `gate`, then runs `fn(permit)`
// on `pool` and continues with the permit, if the job kept it, and the job's
// value. An exception from `fn` comes back here as a TaskFailed; the permit is
// then given back.
template <class F>
auto run_blocking_with_permit(Semaphore& gate, F fn, BlockingPool& pool = runtime().blocking())
    -> Task<PermittedResult<std::invoke_result_t<F&, Semaphore::Permit&>>> {
    using R = std::invoke_result_t<F&, Semaphore::Permit&>;
    static_assert(!std::is_void_v<R>, "the job answers a value");
    std::optional<R> value;
    std::exception_ptr error;
    Semaphore::Permit kept;
    const std::uint64_t id = next_task_id();
    auto park = [&, fn = std::move(fn)](detail::Resumer resume) mutable {
        auto granted = [&, fn = std::move(fn), resume = std::move(resume)](Semaphore::Permit permit) mutable {
            pool.post([&, fn = std::move(fn), resume = std::move(resume), permit = std::move(permit)]() mutable {
                try {
                    value.emplace(fn(permit));
                    kept = std::move(permit);
                } catch (...) {
                    error = std::make_exception_ptr(TaskFailed(task_failure_text(id, std::current_exception())));
                    BlockingPool::job_finishing();
                    permit.release();
                }
                BlockingPool::job_finishing();
                resume();
            });
        };
        gate.acquire_then(std::move(granted));
    };
    co_await detail::suspend(std::move(park));
    if (error) std::rethrow_exception(error);
    co_return PermittedResult<R>{std::move(kept), std::move(*value)};
}

}  // namespace brask::runtime
