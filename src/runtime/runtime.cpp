#include "runtime/runtime.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

namespace brask::runtime {

Runtime::Runtime(std::size_t task_threads, std::size_t blocking_threads)
    : task_pool_(task_threads), blocking_pool_(blocking_threads) {}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
    task_pool_.stop();
    blocking_pool_.stop();
    task_pool_.join();
}

Runtime& runtime() {
    static Runtime* instance = new Runtime(std::max(2u, std::thread::hardware_concurrency()), kBlockingThreads);
    return *instance;
}

namespace {

// The message as a quoted literal: quotes, backslashes and control characters escaped.
std::string quoted(std::string_view message) {
    std::string text = "\"";
    for (char c : message) {
        switch (c) {
            case '"': text += "\\\""; break;
            case '\\': text += "\\\\"; break;
            case '\n': text += "\\n"; break;
            case '\r': text += "\\r"; break;
            case '\t': text += "\\t"; break;
            case '\0': text += "\\0"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                    text += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
                else
                    text += c;
        }
    }
    return text + '"';
}

}  // namespace

std::uint64_t next_task_id() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

std::string task_failure_text(std::uint64_t id, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return fmt::format("task {} panicked with message {}", id, quoted(e.what()));
    } catch (...) {
        return fmt::format("task {} panicked", id);
    }
}

std::string describe_exception(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const TaskFailed& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("task ended abnormally: ") + e.what();
    } catch (...) {
        return "task ended abnormally: unknown exception";
    }
}

}  // namespace brask::runtime
