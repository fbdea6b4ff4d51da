#include "patcher/check_phase.hpp"

#include "patcher/check_file.hpp"
#include "patcher/entry_workers.hpp"
#include "patcher/install_root.hpp"

namespace brask::patcher {

runtime::Task<std::vector<LocalState>> run_check_phase(std::filesystem::path install_dir, SafeEntries entries,
                                                 std::size_t permits,
                                                 std::shared_ptr<std::atomic<std::uint32_t>> checked_count,
                                                 bool grant_run_bits) {
    const std::size_t count = entries.size();
    auto root = InstallRoot::open(install_dir);
    if (!root) {
        checked_count->fetch_add(static_cast<std::uint32_t>(count));
        co_return std::vector<LocalState>(count, LocalState::Stale);
    }

    // One byte per entry, each written by the one worker that took the entry.
    std::vector<LocalState> states(count, LocalState::Stale);
    auto visit = [&entries, folder = &*root, answers = states.data(), checked = checked_count.get(), grant_run_bits](
                     std::size_t index, HashScratch& scratch) noexcept {
        const PatchFile& entry = entries[index];
        try {
            answers[index] =
                check_local_file(*folder, entry.file_name, entry.size, entry.hash, scratch, grant_run_bits);
        } catch (...) {
            answers[index] = LocalState::Stale;  // a test that broke off counts as a file to fetch
        }
        checked->fetch_add(1, std::memory_order_relaxed);
    };
    auto work = for_each_on_workers<HashScratch>(count, permits, std::move(visit));
    co_await std::move(work);
    co_return states;
}

}  // namespace brask::patcher
