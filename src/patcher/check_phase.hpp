#pragma once
// Tests every safe manifest entry against the installation folder, a bounded
// number at a time.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "patcher/safe_names.hpp"
#include "runtime/task.hpp"

namespace brask::patcher {

// Spawns one check task per entry at once (tasks, not threads); at most `permits`
// of them test a file at the same time, first come first served. Answers, in the
// order of `entries`, whether each needs an update; a task that ended abnormally
// counts as needing one. `checked_count` (read by a progress task) reaches
// entries.size() when this returns: an abnormal end is counted after the fact.
// `entries` must outlive the call.
runtime::Task<std::vector<bool>> run_check_phase(std::filesystem::path install_dir, SafeEntries entries,
                                                 std::size_t permits,
                                                 std::shared_ptr<std::atomic<std::uint32_t>> checked_count);

}  // namespace brask::patcher
