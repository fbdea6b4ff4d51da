#pragma once
// Whether the local copy of one manifest entry must be fetched again.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "runtime/semaphore.hpp"
#include "runtime/task.hpp"

namespace brask::patcher {

// True when the file is missing, has another length or another XXH3-64 digest.
// Every failure on the way also answers true; nothing is logged.
runtime::Task<bool> needs_update(std::filesystem::path file, std::uint64_t size, std::uint64_t hash);

// One check task: waits for a permit of `permits`, tests the file and, still
// holding the permit, adds 1 to `checked_count`.
runtime::Task<bool> check_task(std::filesystem::path file, std::uint64_t size, std::uint64_t hash,
                               std::shared_ptr<runtime::Semaphore> permits,
                               std::shared_ptr<std::atomic<std::uint32_t>> checked_count);

// How many files one check phase tests at once, from the number of logical
// processors: half of them, at least 2 and at most 6; 4 when the system gives none.
std::size_t check_concurrency();
std::size_t check_concurrency_for(unsigned logical_processors);

}  // namespace brask::patcher
