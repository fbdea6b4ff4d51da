#include "patcher/download_worker.hpp"

#include <fmt/format.h>

#include "http/status_text.hpp"
#include "log/log.hpp"
#include "patcher/decompress.hpp"
#include "patcher/error_chain.hpp"
#include "patcher/hash_file.hpp"
#include "patcher/install_path.hpp"
#include "patcher/remove_file.hpp"
#include "patcher/url_path.hpp"

namespace brask::patcher {

namespace {

constexpr double kMebibyte = 1024.0 * 1024.0;

std::filesystem::path with_zst(const std::filesystem::path& file) {
    std::filesystem::path variant = file;
    variant += ".zst";
    return variant;
}

// Gives back to the run's count what the failed attempts of one worker added.
void take_back(ByteCounter& own_bytes, ByteCounter& bytes_downloaded) {
    const std::uint64_t own = own_bytes.exchange(0);
    if (own == 0) return;
    const std::uint64_t counted = bytes_downloaded.load();
    bytes_downloaded.fetch_sub(std::min(own, counted));
}

runtime::Task<void> remove_ignoring_errors(std::filesystem::path file) {
    auto removal = remove_file(std::move(file));
    (void)co_await std::move(removal);
}

}  // namespace

runtime::Task<Status> download_attempt(http::HttpClient client, std::string url, std::filesystem::path destination,
                                       std::uint64_t size, std::shared_ptr<ByteCounter> bytes_downloaded,
                                       std::shared_ptr<ByteCounter> own_bytes) {
    const std::string variant_url = fmt::format("{}.zst", url);
    const std::filesystem::path variant_path = with_zst(destination);
    log::debug(log::kPatcher, "HEAD {} (probing for compressed variant)", variant_url);

    // The probe borrows this frame's values, which outlive it.
    auto probe = [&client, &variant_url] { return client.head(variant_url); };
    auto head = co_await runtime::run_blocking(std::move(probe));
    if (!head) {
        log::debug(log::kPatcher, "  → .zst HEAD error ({}), falling back to uncompressed",
                   format_error_chain(head.error()));
    } else if (!head->success()) {
        log::debug(log::kPatcher, "  → .zst HEAD {}, falling back to uncompressed", http::status_text(head->status));
    } else {
        const std::optional<std::uint64_t> announced = head->content_length;
        log::debug(log::kPatcher, "  → .zst available, size={}",
                   announced ? fmt::format("Some({})", *announced) : std::string("None"));
        auto fetch = download_file(client, variant_url, variant_path, announced.value_or(size), bytes_downloaded,
                                   own_bytes);
        auto fetched = co_await std::move(fetch);
        if (!fetched) co_return fetched;

        log::debug(log::kPatcher, "Decompressing {} → {}", variant_path.string(), destination.string());
        auto unpack = [compressed = variant_path, target = destination] { return decompress_zst(compressed, target); };
        std::optional<Status> unpacked;
        std::string task_failure;
        try {
            unpacked = co_await runtime::run_blocking(std::move(unpack));
        } catch (...) {
            task_failure = runtime::describe_exception(std::current_exception());
        }
        if (!unpacked) co_return fail(fmt::format("Decompress task failed: {}", task_failure));
        co_return *unpacked;
    }

    auto fetch = download_file(client, url, destination, size, bytes_downloaded, own_bytes);
    auto fetched = co_await std::move(fetch);
    co_return fetched;
}

runtime::Task<void> download_worker(PatchFile entry, DownloadShared shared) {
    if (shared.failed->load()) co_return;
    auto permit = co_await shared.permits->acquire();

    const std::filesystem::path destination = join_install_path(shared.install_dir, entry.file_name);
    const std::string url = shared.files_base_url + encode_url_path(entry.file_name);
    const std::uint32_t index = shared.started_count->fetch_add(1) + 1;
    const std::uint32_t planned = shared.planned_count;
    log::info(log::kPatcher, "[{}/{}] START {} ({:.2f} MB, {} bytes)", index, planned, entry.file_name,
              static_cast<double>(entry.size) / kMebibyte, entry.size);

    const auto started_at = std::chrono::steady_clock::now();
    auto own_bytes = std::make_shared<ByteCounter>(0);
    std::string last_error;
    bool done = false;

    for (int attempt = 1; attempt <= kAttemptLimit && !done; ++attempt) {
        if (attempt > 1) {
            log::warn(log::kPatcher, "[{}/{}] RETRY {}/{} for {} (last err: {})", index, planned, attempt,
                      kAttemptLimit, entry.file_name, last_error);
            take_back(*own_bytes, *shared.bytes_downloaded);
            auto remove_plain = remove_ignoring_errors(destination);
            co_await std::move(remove_plain);
            auto remove_variant = remove_ignoring_errors(with_zst(destination));
            co_await std::move(remove_variant);
            co_await runtime::sleep_for(shared.retry_pause);
        }

        auto attempt_task = download_attempt(shared.client, url, destination, entry.size, shared.bytes_downloaded,
                                             own_bytes);
        Status fetched = co_await std::move(attempt_task);
        if (!fetched) {
            log::error(log::kPatcher, "[{}/{}] Download error for {}: {}", index, planned, entry.file_name,
                       fetched.error());
            last_error = fetched.error();
            continue;
        }

        auto hashing = hash_file(destination);
        Result<std::uint64_t> digest = co_await std::move(hashing);
        if (!digest) {
            log::error(log::kPatcher, "[{}/{}] Hash error for {}: {}", index, planned, entry.file_name,
                       digest.error());
            last_error = digest.error();
            continue;
        }
        if (*digest == entry.hash) {
            done = true;
            continue;
        }
        last_error = fmt::format("Hash mismatch for {} (expected {:016x}, got {:016x})", entry.file_name, entry.hash,
                                 *digest);
        log::error(log::kPatcher, "[{}/{}] {}", index, planned, last_error);
        auto remove_bad = remove_ignoring_errors(destination);
        co_await std::move(remove_bad);
    }

    if (done) {
        const std::uint32_t finished = shared.files_done->fetch_add(1) + 1;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_at).count();
        const double rate = seconds > 0 ? static_cast<double>(entry.size) / seconds / 1024.0 : 0.0;
        log::info(log::kPatcher, "[{}/{}] OK {} in {:.2f}s ({:.0f} KB/s) — {} done", index, planned, entry.file_name,
                  seconds, rate, finished);
        co_return;
    }

    log::error(log::kPatcher, "[{}/{}] FAIL {} after {} retries: {}", index, planned, entry.file_name, kAttemptLimit,
               last_error);
    shared.failed->store(true);
    auto guard = co_await shared.first_error->lock();
    if (!*guard) *guard = fmt::format("{} (after {} retries)", last_error, kAttemptLimit);
}

}  // namespace brask::patcher
