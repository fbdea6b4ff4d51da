#pragma once
// One file of the download plan: wait for one of the run's download permits,
// fetch the file (its ".zst" variant when the server has one), verify it by its
// XXH3-64 digest, and try up to three times.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "http/client.hpp"
#include "patcher/download_file.hpp"
#include "patcher/install_root.hpp"
#include "patcher/patch_file.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/task.hpp"

namespace brask::patcher {

inline constexpr int kAttemptLimit = 3;
inline constexpr std::chrono::milliseconds kRetryPause{2000};

using FirstError = runtime::AsyncLock<std::optional<std::string>>;

// What every worker of one run shares; copies share the counters.
struct DownloadShared {
    std::filesystem::path install_dir;
    std::string files_base_url;  // ends in "files/"
    std::uint32_t planned_count = 0;
    http::HttpClient client;
    // Each download phase starts with fresh permits and counters.
    std::shared_ptr<runtime::Semaphore> permits = std::make_shared<runtime::Semaphore>(3);
    std::shared_ptr<std::atomic<std::uint32_t>> started_count = std::make_shared<std::atomic<std::uint32_t>>(0);
    std::shared_ptr<std::atomic<std::uint32_t>> files_done = std::make_shared<std::atomic<std::uint32_t>>(0);
    std::shared_ptr<std::atomic<bool>> failed = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<ByteCounter> bytes_downloaded = std::make_shared<ByteCounter>(0);
    std::shared_ptr<FirstError> first_error = std::make_shared<FirstError>();
    std::chrono::milliseconds retry_pause = kRetryPause;
};

// The task of one file. Its outcome shows in the shared counters, `failed`,
// `first_error` and the log. A worker that first runs after `failed` was set
// ends at once without touching anything.
runtime::Task<void> download_worker(PatchFile entry, DownloadShared shared);

// One attempt, on the calling thread: a HEAD probe for "<url>.zst"; when it
// answers 2xx the variant is fetched into "<destination>.zst" and decompressed
// into `destination`, otherwise the plain file is fetched. Answers the digest of
// the file written, taken as its bytes went to disk, or none when the file has
// to be read again for it (a kept piece was resumed); comparing it with the
// manifest's is the caller's part.
Result<std::optional<std::uint64_t>> download_attempt_blocking(const http::HttpClient& client, const std::string& url,
                                                               const InstallPath& destination, std::uint64_t size,
                                                               ByteCounter& bytes_downloaded,
                                                               ByteCounter& own_bytes);

}  // namespace brask::patcher
