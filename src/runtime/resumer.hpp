#pragma once
// Building block of the waiting primitives: a suspended coroutine that any thread
// can wake later. Waking posts the coroutine back to its own executor, so it never
// runs inside the waker's lock or on the waker's thread.
#include "runtime/asio.hpp"

#include <functional>
#include <utility>

namespace brask::runtime::detail {

class Resumer {
public:
    template <class Handler>
    explicit Resumer(Handler handler) {
        auto executor = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        wake_ = [handler = std::move(handler), executor = std::move(executor)]() mutable {
            asio::post(executor, std::move(handler));
        };
    }

    void operator()() { std::exchange(wake_, nullptr)(); }

private:
    std::move_only_function<void()> wake_;
};

// Suspends the calling coroutine and hands its Resumer to `park`, which stores it
// (or calls it at once). The coroutine continues once the Resumer is called.
template <class Park>
asio::awaitable<void> suspend(Park park) {
    auto initiation = [park = std::move(park)](auto handler) mutable { park(Resumer(std::move(handler))); };
    auto wait = asio::async_initiate<const asio::use_awaitable_t<>&, void()>(std::move(initiation), asio::use_awaitable);
    co_await std::move(wait);
}

}  // namespace brask::runtime::detail
