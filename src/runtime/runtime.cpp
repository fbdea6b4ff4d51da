#include "runtime/runtime.hpp"

#include <algorithm>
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
    blocking_pool_.join();
}

Runtime& runtime() {
    static Runtime* instance = new Runtime(std::max(2u, std::thread::hardware_concurrency()), kBlockingThreads);
    return *instance;
}

std::string describe_exception(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return std::string("task ended abnormally: ") + e.what();
    } catch (...) {
        return "task ended abnormally: unknown exception";
    }
}

}  // namespace brask::runtime
