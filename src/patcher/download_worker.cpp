#include "patcher/download_worker.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "http/status_text.hpp"
#include "log/log.hpp"
#include "patcher/decompress.hpp"
#include "patcher/error_chain.hpp"
#include "patcher/hash_file.hpp"
#include "patcher/install_root.hpp"
#include "patcher/pieces.hpp"
#include "patcher/remove_file.hpp"
#include "patcher/url_path.hpp"
#include "runtime/permitted_job.hpp"

namespace brask::patcher {

namespace {

constexpr double kMebibyte = 1024.0 * 1024.0;

InstallPath with_zst(const InstallPath& file) { return file.with_suffix(".zst"); }

// Gives back to the run's count what the failed attempts of one worker added.
void take_back(ByteCounter& own_bytes, ByteCounter& bytes_downloaded) {
    const std::uint64_t own = own_bytes.exchange(0);
    if (own == 0) return;
    const std::uint64_t counted = bytes_downloaded.load();
    bytes_downloaded.fetch_sub(std::min(own, counted));
}

// A verified file counts for exactly its size: what its attempt added, never
// more than the size, is made up to it.
void settle(ByteCounter& own_bytes, ByteCounter& bytes_downloaded, std::uint64_t size) {
    bytes_downloaded.fetch_add(size - own_bytes.exchange(size));
}

void remove_ignoring_errors(const InstallPath& file) { (void)remove_file_blocking(file); }

// The piece of `target`, for new bytes that take its place once verified (see
// fresh_name_for).
InstallPath fresh_path_for(const InstallPath& target) { return {target.folder, fresh_name_for(target.name)}; }

// Puts the verified file `written` at the name `target`, in one step.
Status put_in_place(const InstallPath& written, const InstallPath& target) {
    auto root = InstallRoot::open(target.folder);
    if (!root) return fail(fmt::format("Failed to replace {}: {}", target.name, root.error()));
    if (const int error = rename_beneath(*root, written.name, target.name); error != 0) {
        return fail(fmt::format("Failed to replace {}: {}", target.name, beneath_error_text(error, target.name)));
    }
    return {};
}

// What earlier runs may have left for a name that now holds its verified bytes:
// its piece with the piece's variant, when any piece was left, and a variant
// beside the name, unless the manifest lists that one as a file of its own.
// Failures are ignored.
void remove_leftovers(const PlannedFile& file, const InstallPath& target, bool pieces_left) {
    auto root = InstallRoot::open(target.folder);
    if (!root) return;
    if (pieces_left) {
        // Pieces lie in the top level, with no link on the way: one call each.
        const std::string piece = fresh_name_for(target.name);
        if (!file.write_anew) (void)::unlinkat(root->fd(), piece.c_str(), 0);  // else it has taken the name's place
        (void)::unlinkat(root->fd(), (piece + ".zst").c_str(), 0);
    }
    if (!file.plain_only) (void)remove_beneath(*root, target.name + ".zst");
}

// The compressed variant "<url>.zst", when the server has one: fetched into
// "<destination>.zst" and unpacked into `destination`. Nothing when the probe
// finds none, and the plain file is fetched instead.
std::optional<Result<std::optional<std::uint64_t>>> fetch_variant(const http::HttpClient& client,
                                                                  const std::string& url,
                                                                  const InstallPath& destination, std::uint64_t size,
                                                                  ByteCounters counters, RunningDigest& digest) {
    const std::string variant_url = fmt::format("{}.zst", url);
    const InstallPath variant_path = with_zst(destination);
    log::debug(log::kPatcher, "HEAD {} (probing for compressed variant)", variant_url);
    auto head = client.head(variant_url);
    if (!head) {
        log::debug(log::kPatcher, "  → .zst HEAD error ({}), falling back to uncompressed",
                   format_error_chain(head.error()));
        return std::nullopt;
    }
    if (!head->success()) {
        log::debug(log::kPatcher, "  → .zst HEAD {}, falling back to uncompressed", http::status_text(head->status));
        return std::nullopt;
    }
    const std::optional<std::uint64_t> announced = head->content_length;
    log::debug(log::kPatcher, "  → .zst available, size={}",
               announced ? fmt::format("Some({})", *announced) : std::string("None"));
    Status fetched = download_file_blocking(client, variant_url, variant_path, announced.value_or(size),
                                            compressed_size_limit(size), counters, size);
    if (!fetched) return fail(fetched.error());

    log::debug(log::kPatcher, "Decompressing {} → {}", variant_path.string(), destination.string());
    // Unpacking is a job of its own: an exception that ends it is reported the
    // way the runtime reports a failed job.
    const std::uint64_t job = runtime::next_task_id();
    try {
        Status decoded = decompress_zst(variant_path, destination, size, &digest);
        if (!decoded) return fail(decoded.error());
        return digest.value();
    } catch (...) {
        return fail(fmt::format("Decompress task failed: {}",
                                runtime::task_failure_text(job, std::current_exception())));
    }
}

// One started worker: its file and what it reports to.
struct Lane {
    const PlannedFile& file;
    const DownloadShared& shared;
    InstallPath target;       // the manifest's name
    InstallPath destination;  // where the bytes go: the name itself, or its piece (fresh_path_for)
    std::string url;
    std::uint32_t index = 0;
    std::uint32_t planned = 0;
    std::chrono::steady_clock::time_point started_at;
    ByteCounter& own_bytes;
    const PatchFile& entry() const { return file.entry; }
    ByteCounters counters() const { return {*shared.bytes_downloaded, own_bytes, shared.bytes_received.get()}; }
    // Given back as soon as the file is verified and reported, so a worker waiting
    // for it starts on this thread while this one is still on its way back.
    runtime::Semaphore::Permit* permit = nullptr;
};

// Attempt `attempt` of one file and its verification, on the calling thread, with
// its log lines. True when the file is verified; otherwise `last_error` holds the
// attempt's error and, when attempts are left, the worker is ready for the pause
// before the next one (RETRY logged, bytes taken back, leftovers removed).
bool attempt_and_verify(Lane& lane, int attempt, std::string& last_error) {
    const PatchFile& entry = lane.entry();
    const auto failed_with = [&](std::string error) {
        last_error = std::move(error);
        const bool attempts_left = attempt < kAttemptLimit;
        if (attempts_left) {
            log::warn(log::kPatcher, "[{}/{}] RETRY {}/{} for {} (last err: {})", lane.index, lane.planned,
                      attempt + 1, kAttemptLimit, entry.file_name, last_error);
            take_back(lane.own_bytes, *lane.shared.bytes_downloaded);
        }
        // A retry starts from nothing. A name written anew is left as it was
        // found, without the piece that failed.
        if (attempts_left || lane.file.write_anew) {
            remove_ignoring_errors(lane.destination);
            if (!lane.file.plain_only) remove_ignoring_errors(with_zst(lane.destination));
        }
        return false;
    };

    Result<std::optional<std::uint64_t>> written = download_attempt_blocking(
        lane.shared.client, lane.url, lane.destination, entry.size, !lane.file.plain_only, lane.counters());
    if (!written) {
        log::error(log::kPatcher, "[{}/{}] Download error for {}: {}", lane.index, lane.planned, entry.file_name,
                   written.error());
        return failed_with(written.error());
    }
    Result<std::uint64_t> digest = *written ? Result<std::uint64_t>(**written) : hash_file_blocking(lane.destination);
    if (!digest) {
        log::error(log::kPatcher, "[{}/{}] Hash error for {}: {}", lane.index, lane.planned, entry.file_name,
                   digest.error());
        return failed_with(digest.error());
    }
    if (*digest == entry.hash) {
        if (Status placed = lane.file.write_anew ? put_in_place(lane.destination, lane.target) : Status{}; !placed) {
            log::error(log::kPatcher, "[{}/{}] {}", lane.index, lane.planned, placed.error());
            return failed_with(placed.error());
        }
        remove_leftovers(lane.file, lane.target, lane.shared.pieces_left);
        // Before the file counts as done, so that the last file done finds every
        // byte counted.
        settle(lane.own_bytes, *lane.shared.bytes_downloaded, entry.size);
        const std::uint32_t finished = lane.shared.files_done->fetch_add(1) + 1;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - lane.started_at).count();
        const double rate = seconds > 0 ? static_cast<double>(entry.size) / seconds / 1024.0 : 0.0;
        log::info(log::kPatcher, "[{}/{}] OK {} in {:.2f}s ({:.0f} KB/s) — {} done", lane.index, lane.planned,
                  entry.file_name, seconds, rate, finished);
        runtime::BlockingPool::job_finishing();
        lane.permit->release();
        return true;
    }
    std::string mismatch = fmt::format("Hash mismatch for {} (expected {:016x}, got {:016x})", entry.file_name,
                                       entry.hash, *digest);
    log::error(log::kPatcher, "[{}/{}] {}", lane.index, lane.planned, mismatch);
    remove_ignoring_errors(lane.destination);
    return failed_with(std::move(mismatch));
}

}  // namespace

Result<std::optional<std::uint64_t>> download_attempt_blocking(const http::HttpClient& client, const std::string& url,
                                                               const InstallPath& destination, std::uint64_t size,
                                                               bool probe_variant, ByteCounters counters) {
    WrittenDigest digest;
    if (probe_variant) {
        if (auto unpacked = fetch_variant(client, url, destination, size, counters, digest.running)) return *unpacked;
    }
    Status fetched = download_file_blocking(client, url, destination, size, size, counters, size, &digest);
    if (!fetched) return fail(fetched.error());
    if (!digest.whole) return std::nullopt;
    return digest.running.value();
}

runtime::Task<void> download_lane(DownloadShared shared) {
    DownloadPlan& plan = *shared.plan;
    while (!shared.failed->load()) {
        const std::size_t index = plan.next.fetch_add(1);
        if (index >= plan.files.size()) co_return;
        co_await download_worker(plan.files[index], shared);
    }
}

// Waiting for a permit and the pauses between attempts hold no thread. Each
// attempt, with its probe, download, unpacking, verification and log lines, is one
// job on the blocking pool; the first waits for its permit at the semaphore itself.
runtime::Task<void> download_worker(const PlannedFile& file, const DownloadShared& shared) {
    const PatchFile& entry = file.entry;
    ByteCounter own_bytes{0};
    Lane lane{.file = file, .shared = shared, .own_bytes = own_bytes};
    std::string last_error;
    // The job borrows this frame's values, which outlive it.
    auto first_attempt = [&lane, &last_error](runtime::Semaphore::Permit& permit) {
        lane.permit = &permit;
        lane.target = install_path(lane.shared.install_dir, lane.entry().file_name);
        lane.destination = lane.file.write_anew ? fresh_path_for(lane.target) : lane.target;
        lane.url = lane.shared.files_base_url + encode_url_path(lane.entry().file_name);
        lane.index = lane.shared.started_count->fetch_add(1) + 1;
        lane.planned = lane.shared.planned_count;
        log::info(log::kPatcher, "[{}/{}] START {} ({:.2f} MB, {} bytes)", lane.index, lane.planned,
                  lane.entry().file_name, static_cast<double>(lane.entry().size) / kMebibyte, lane.entry().size);
        lane.started_at = std::chrono::steady_clock::now();
        return attempt_and_verify(lane, 1, last_error);
    };
    auto first = co_await runtime::run_blocking_with_permit(*shared.permits, std::move(first_attempt));
    // Held through the pauses and the later attempts.
    runtime::Semaphore::Permit permit = std::move(first.permit);
    lane.permit = &permit;
    bool done = first.value;
    for (int attempt = 2; attempt <= kAttemptLimit && !done; ++attempt) {
        co_await runtime::sleep_for(shared.retry_pause);
        auto job = [&lane, &last_error, attempt] { return attempt_and_verify(lane, attempt, last_error); };
        done = co_await runtime::run_blocking(std::move(job));
    }
    if (done) co_return;

    log::error(log::kPatcher, "[{}/{}] FAIL {} after {} retries: {}", lane.index, lane.planned, entry.file_name,
               kAttemptLimit, last_error);
    shared.failed->store(true);
    auto guard = co_await shared.first_error->lock();
    if (!*guard) *guard = fmt::format("{} (after {} retries)", last_error, kAttemptLimit);
}

}  // namespace brask::patcher
