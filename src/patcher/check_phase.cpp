#include "patcher/check_phase.hpp"

#include "patcher/check_file.hpp"
#include "patcher/install_path.hpp"
#include "runtime/semaphore.hpp"

namespace brask::patcher {

runtime::Task<std::vector<bool>> run_check_phase(std::filesystem::path install_dir, SafeEntries entries,
                                                 std::size_t permits,
                                                 std::shared_ptr<std::atomic<std::uint32_t>> checked_count) {
    auto semaphore = std::make_shared<runtime::Semaphore>(permits);
    std::vector<runtime::JoinHandle<bool>> tasks;
    tasks.reserve(entries.size());
    for (const PatchFile& entry : entries) {
        tasks.push_back(runtime::spawn(check_task(join_install_path(install_dir, entry.file_name), entry.size,
                                                  entry.hash, semaphore, checked_count)));
    }
    std::vector<bool> stale;
    stale.reserve(tasks.size());
    for (auto& task : tasks) {
        auto answer = co_await task.join();
        if (!answer) checked_count->fetch_add(1);
        stale.push_back(!answer || *answer);
    }
    co_return stale;
}

}  // namespace brask::patcher
