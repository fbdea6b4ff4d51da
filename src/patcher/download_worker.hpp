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
#include <vector>

#include "common/result.hpp"
#include "http/client.hpp"
#include "patcher/download_file.hpp"
#include "patcher/install_root.hpp"
#include "patcher/patch_file.hpp"
#include "patcher/safe_names.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/task.hpp"

namespace brask::patcher {

inline constexpr int kAttemptLimit = 3;
inline constexpr std::chrono::milliseconds kRetryPause{2000};
inline constexpr int kDownloadPermits = 3;

using FirstError = runtime::AsyncLock<std::optional<std::string>>;

// One file of the download plan, borrowed from the manifest, which outlives the
// phase, and how it is fetched.
struct PlannedFile {
    std::reference_wrapper<const PatchFile> entry;
    // The name was a link, or shared its inode with other bytes, when it was
    // checked: the new bytes go into the name's piece (see fresh_name_for), which
    // takes the name only once verified. Until then the name stays as it was, and
    // nothing of it is resumed; a piece that a killed run left is.
    bool write_anew = false;
    // The manifest also names "<name>.zst", a game file of its own: no variant
    // is probed for, and the download never writes or removes that file.
    bool plain_only = false;
};

// The files a download phase fetches and how far its lanes have got through them.
struct DownloadPlan {
    std::vector<PlannedFile> files;
    std::atomic<std::size_t> next{0};
};

// What every worker of one run shares; copies share the plan and the counters.
struct DownloadShared {
    std::filesystem::path install_dir;
    std::string files_base_url;  // ends in "files/"
    std::uint32_t planned_count = 0;
    http::HttpClient client;
    std::shared_ptr<DownloadPlan> plan = std::make_shared<DownloadPlan>();
    // Each download phase starts with fresh permits and counters.
    std::shared_ptr<runtime::Semaphore> permits = std::make_shared<runtime::Semaphore>(kDownloadPermits);
    std::shared_ptr<std::atomic<std::uint32_t>> started_count = std::make_shared<std::atomic<std::uint32_t>>(0);
    std::shared_ptr<std::atomic<std::uint32_t>> files_done = std::make_shared<std::atomic<std::uint32_t>>(0);
    std::shared_ptr<std::atomic<bool>> failed = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<ByteCounter> bytes_downloaded = std::make_shared<ByteCounter>(0);
    std::shared_ptr<ByteCounter> bytes_received = std::make_shared<ByteCounter>(0);  // over the network only
    std::shared_ptr<FirstError> first_error = std::make_shared<FirstError>();
    std::chrono::milliseconds retry_pause = kRetryPause;
    // Earlier runs left pieces in the folder (see pieces_in): a name that is
    // verified then removes its own, so that a run that fails keeps none of a name
    // it has written.
    bool pieces_left = false;
};

// One of the phase's `kDownloadPermits` lanes: it takes the plan's files in
// order, one at a time, and runs the worker of each, until none is left. So the
// phase holds as many tasks as it has permits, whatever the number of files.
// Before each file it looks at `failed`: once a file has failed for good, it
// starts no other and ends without touching anything more, so the run answers
// as soon as the files under way have finished or failed.
runtime::Task<void> download_lane(DownloadShared shared);

// The work of one file: waits for a permit, then downloads and verifies the file,
// holding the permit through all its attempts and pauses. Its outcome shows in
// the shared counters, `failed`, `first_error` and the log.
runtime::Task<void> download_worker(const PlannedFile& file, const DownloadShared& shared);

// One attempt, on the calling thread: with `probe_variant`, a HEAD probe for
// "<url>.zst"; when it answers 2xx the variant is fetched into
// "<destination>.zst" and decompressed into `destination`, otherwise (and
// without `probe_variant`) the plain file is fetched. Answers the digest of
// the file written, taken as its bytes went to disk, or none when the file has
// to be read again for it (a kept piece was resumed); comparing it with the
// manifest's is the caller's part. The counters rise in unpacked bytes, up to
// `size`: a variant's bytes count for their part of it.
Result<std::optional<std::uint64_t>> download_attempt_blocking(const http::HttpClient& client, const std::string& url,
                                                               const InstallPath& destination, std::uint64_t size,
                                                               bool probe_variant, ByteCounters counters);

}  // namespace brask::patcher
