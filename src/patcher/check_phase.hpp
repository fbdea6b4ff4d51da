#pragma once
// Tests every safe manifest entry against the installation folder, a bounded
// number at a time.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "patcher/check_file.hpp"
#include "patcher/safe_names.hpp"
#include "runtime/task.hpp"

namespace brask::patcher {

// `permits` workers take the entries in the order of `entries` and test each
// inline, so at most `permits` files are tested at once. Answers, in the order of
// `entries`, the state of each; a test that failed on the way counts as Stale.
// `checked_count` (read by a progress task) grows by one per entry and reaches
// entries.size() when this returns. With `grant_run_bits`, a current file that
// starts like a program gets its run bits. A missing installation folder makes
// every entry Stale. `entries` must outlive the call.
runtime::Task<std::vector<LocalState>> run_check_phase(std::filesystem::path install_dir, SafeEntries entries,
                                                 std::size_t permits,
                                                 std::shared_ptr<std::atomic<std::uint32_t>> checked_count,
                                                 bool grant_run_bits = false);

}  // namespace brask::patcher
