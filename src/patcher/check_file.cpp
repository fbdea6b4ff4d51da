#include "patcher/check_file.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "patcher/hash_file.hpp"

namespace brask::patcher {

runtime::Task<bool> needs_update(std::filesystem::path file, std::uint64_t size, std::uint64_t hash) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) co_return true;
    if (static_cast<std::uint64_t>(info.st_size) != size) co_return true;
    const auto digest = co_await hash_file(std::move(file));
    co_return !digest || *digest != hash;
}

runtime::Task<bool> check_task(std::filesystem::path file, std::uint64_t size, std::uint64_t hash,
                               std::shared_ptr<runtime::Semaphore> permits,
                               std::shared_ptr<std::atomic<std::uint32_t>> checked_count) {
    auto permit = co_await permits->acquire();
    const bool stale = co_await needs_update(std::move(file), size, hash);
    checked_count->fetch_add(1);
    co_return stale;
}

std::size_t check_concurrency_for(unsigned logical_processors) {
    if (logical_processors == 0) return 4;
    return std::clamp<std::size_t>(logical_processors / 2, 2, 6);
}

std::size_t check_concurrency() { return check_concurrency_for(std::thread::hardware_concurrency()); }

}  // namespace brask::patcher
