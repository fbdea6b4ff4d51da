#include "patcher/patch_run.hpp"

#include <malloc.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <vector>

#include "config/channel.hpp"
#include "config/endpoints.hpp"
#include "config/identity.hpp"
#include "log/log.hpp"
#include "patcher/check_file.hpp"
#include "patcher/check_phase.hpp"
#include "patcher/fetch_manifest.hpp"
#include "patcher/free_space.hpp"
#include "patcher/http_client.hpp"
#include "patcher/install_root.hpp"
#include "patcher/pieces.hpp"
#include "patcher/progress_tasks.hpp"
#include "patcher/remove_file.hpp"
#include "patcher/safe_names.hpp"

namespace brask::patcher {

namespace {

constexpr double kMebibyte = 1024.0 * 1024.0;

double in_mb(std::uint64_t bytes) {
    return static_cast<double>(bytes) / kMebibyte;
}

std::string with_trailing_slash(std::string url) {
    if (!url.ends_with('/')) url += '/';
    return url;
}

// The run's own closing event: every file of the manifest accounted for.
PatchProgress complete_progress(std::uint32_t files_total) {
    PatchProgress progress;
    progress.status = "complete";
    progress.files_total = files_total;
    progress.files_done = files_total;
    progress.percent = 100.0;
    return progress;
}

// Removes the files of the delete list, in its order, ignoring every failure. A
// file that the manifest lists stays: a maker who brought it back may have left
// it on the list, and the run has just installed it.
runtime::Task<void> apply_delete_list(const std::filesystem::path& install_dir,
                                      const std::vector<DeleteEntry>& delete_list, const SafeEntries& manifest) {
    NameSet doomed;
    for (const DeleteEntry& entry : delete_list) {
        if (is_safe_relative_path(entry.file_name)) doomed.insert(entry.file_name);
    }
    NameSet listed;
    if (!doomed.empty()) {
        for (const PatchFile& entry : manifest) {
            if (doomed.contains(entry.file_name)) listed.insert(entry.file_name);
        }
    }
    for (const DeleteEntry& entry : delete_list) {
        if (!is_safe_relative_path(entry.file_name)) continue;
        if (listed.contains(entry.file_name)) {
            log::warn(log::kPatcher, "Not deleting {}: the delete list names a file of the manifest", entry.file_name);
            continue;
        }
        auto removal = remove_file(install_path(install_dir, entry.file_name));
        (void)co_await std::move(removal);
    }
}

// A run that succeeds leaves no piece behind, whatever earlier runs left.
runtime::Task<void> clear_pieces(const std::filesystem::path& install_dir, const SafeEntries& entries) {
    // The job borrows both: this frame outlives it.
    co_await runtime::run_blocking([&install_dir, &entries] {
        if (auto root = InstallRoot::open(install_dir)) remove_pieces(*root, entries);
    });
}

// Everything of a run between the guard and the clean-up.
runtime::Task<Result<PatchResult>> patch_steps(PatchHost host, AppState& state, PatchSettings settings) {
    auto install_dir = state.install_dir.get();
    if (!install_dir) co_return fail(kPoisonedLockText);
    auto delete_list = state.remote_config.with([](RemoteConfig& config) { return config.delete_list; });
    if (!delete_list) co_return fail(kPoisonedLockText);

    auto client = build_http_client();
    if (!client) co_return fail(client.error());

    log::info(log::kPatcher, "Patcher v{} starting on channel '{}' against {}", config::kVersion, settings.channel,
              with_trailing_slash(settings.base_url));
    PatchProgress starting;
    starting.status = "checking";
    emit_progress(host, starting);

    auto fetch = fetch_manifest(*client, config::manifest_url(settings.base_url));
    auto manifest = co_await std::move(fetch);
    if (!manifest) {
        log::error(log::kPatcher, "Failed to fetch manifest: {}", manifest.error());
        co_return fail(manifest.error());
    }
    const auto files_total = static_cast<std::uint32_t>(manifest->size());
    log::info(log::kPatcher, "Manifest fetched ({} files)", manifest->size());
    log::info(log::kPatcher, "Manifest loaded: {} files", manifest->size());

    const std::size_t permits = check_concurrency();
    log::info(log::kPatcher, "Check concurrency: {}", permits);

    for (const PatchFile& entry : *manifest) {
        if (!is_safe_relative_path(entry.file_name)) {
            log::warn(log::kPatcher, "Skipping unsafe filename: {}", entry.file_name);
        }
    }
    // Two entries for one file would have two workers write it at once: the first
    // entry of a name is the one that counts.
    DistinctEntries distinct = separate_repeated_names(collect_safe_entries(*manifest));
    for (const PatchFile& entry : distinct.repeats) {
        log::warn(log::kPatcher, "Skipping repeated filename: {}", entry.file_name);
    }
    distinct.repeats = {};
    const SafeEntries safe = std::move(distinct.kept);

    // Check phase.
    auto checked_count = std::make_shared<std::atomic<std::uint32_t>>(0);
    auto check_progress = runtime::spawn(check_progress_task(host, static_cast<std::uint32_t>(safe.size()),
                                                             checked_count));
    auto check = run_check_phase(*install_dir, safe, permits, checked_count, /*grant_run_bits=*/true);
    const std::vector<LocalState> states = co_await std::move(check);
    (void)co_await check_progress.join();

    auto plan = std::make_shared<DownloadPlan>();
    std::vector<PlannedFile>& update_list = plan->files;
    for (std::size_t i = 0; i < safe.size(); ++i) {
        if (!needs_update(states[i])) continue;
        update_list.push_back({.entry = safe[i], .write_anew = states[i] == LocalState::NotItsOwn});
    }
    const auto files_updated = static_cast<std::uint32_t>(update_list.size());
    log::info(log::kPatcher, "{} files need updating", update_list.size());

    if (update_list.empty()) {
        auto clearing = clear_pieces(*install_dir, safe);
        co_await std::move(clearing);
        emit_progress(host, complete_progress(files_total));
        PatchResult nothing_to_do{.success = true, .message = "All files are up to date.", .files_updated = 0,
                                  .files_total = files_total};
        co_return nothing_to_do;
    }

    // Plan and disk space.
    std::uint64_t need = 0;
    const NamesWithVariantEntry variant_entries(safe);
    for (PlannedFile& file : update_list) {
        const PatchFile& entry = file.entry;
        need += entry.size;
        file.plain_only = variant_entries.contains(entry.file_name);
        if (file.plain_only) {
            log::debug(log::kPatcher, "{} is fetched uncompressed: the manifest names {}.zst as a file of its own",
                       entry.file_name, entry.file_name);
        }
    }
    log::info(log::kPatcher, "Download plan: {} files, {:.2f} MB total ({} bytes)", update_list.size(), in_mb(need),
              need);
    auto free = settings.free_space(*install_dir);
    if (!free) co_return fail(fmt::format("Failed to check disk space: {}", free.error()));
    log::info(log::kPatcher, "Disk space: need {:.2f} MB, free {:.2f} MB", in_mb(need), in_mb(*free));
    if (*free < need) {
        std::string text =
            fmt::format("Not enough disk space: need {:.0f} MB, have {:.0f} MB free", in_mb(need), in_mb(*free));
        log::error(log::kPatcher, "{}", text);
        co_return fail(std::move(text));
    }

    // Download phase.
    const auto find_pieces = [&install_dir] {
        auto root = InstallRoot::open(*install_dir);
        return root && !pieces_in(*root).empty();
    };
    const bool pieces_left = co_await runtime::run_blocking(find_pieces);
    DownloadShared shared{.install_dir = *install_dir,
                          .files_base_url = config::files_base_url(settings.base_url),
                          .planned_count = files_updated,
                          .client = *client,
                          .plan = plan,
                          .retry_pause = settings.retry_pause,
                          .pieces_left = pieces_left};

    DownloadProgressInputs progress_inputs;
    progress_inputs.files_total = files_updated;
    progress_inputs.bytes_total = need;
    progress_inputs.failed = shared.failed;
    progress_inputs.bytes_downloaded = shared.bytes_downloaded;
    progress_inputs.bytes_received = shared.bytes_received;
    progress_inputs.files_done = shared.files_done;
    progress_inputs.phase_ended = std::make_shared<std::atomic<bool>>(false);
    auto download_progress = runtime::spawn(download_progress_task(host, progress_inputs));

    std::vector<runtime::JoinHandle<void>> lanes;
    for (int lane = 0; lane < kDownloadPermits; ++lane) lanes.push_back(runtime::spawn(download_lane(shared)));
    for (auto& lane : lanes) (void)co_await lane.join();
    progress_inputs.phase_ended->store(true);
    (void)co_await download_progress.join();

    std::optional<std::string> first_error;
    {
        auto guard = co_await shared.first_error->lock();
        first_error = std::exchange(*guard, std::nullopt);
    }
    if (first_error) {
        log::error(log::kPatcher, "Patching failed: {}", *first_error);
        co_return fail(std::move(*first_error));
    }

    auto deletion = apply_delete_list(*install_dir, *delete_list, safe);
    co_await std::move(deletion);
    auto clearing = clear_pieces(*install_dir, safe);
    co_await std::move(clearing);

    emit_progress(host, complete_progress(files_total));
    log::info(log::kPatcher, "Patching complete: updated {} of {} files", files_updated, files_total);
    PatchResult updated{.success = true,
                        .message = fmt::format("Updated {} of {} files.", files_updated, files_total),
                        .files_updated = files_updated,
                        .files_total = files_total};
    co_return updated;
}

}  // namespace

std::string to_json(const PatchResult& result) {
    nlohmann::ordered_json json;
    json["success"] = result.success;
    json["message"] = result.message;
    json["files_updated"] = result.files_updated;
    json["files_total"] = result.files_total;
    return json.dump();
}

PatchSettings default_patch_settings() {
    const config::ChannelEntry& channel = config::channel();
    return PatchSettings{.channel = channel.channel,
                         .base_url = channel.patch_base_url,
                         .retry_pause = kRetryPause,
                         .free_space = free_space};
}

runtime::Task<Result<PatchResult>> run_patch(PatchHost host, AppState& state, PatchSettings settings) {
    auto claimed = state.patching.with([](bool& patching) {
        if (patching) return false;
        patching = true;
        return true;
    });
    if (!claimed) co_return fail(kPoisonedLockText);
    if (!*claimed) co_return fail("Patching already in progress.");

    const auto release = [&] {
        // The run's manifest and lists are gone by now; their pages go back to
        // the system rather than staying with the process until the next run.
        ::malloc_trim(0);
        clear_taskbar_progress(host);
        (void)state.patching.set(false);
    };
    Result<PatchResult> answer;
    try {
        auto steps = patch_steps(host, state, std::move(settings));
        answer = co_await std::move(steps);
    } catch (...) {
        release();
        throw;
    }
    release();
    co_return answer;
}

runtime::Task<Result<std::string>> start_patching(PatchHost host, AppState& state, PatchSettings settings) {
    auto run = run_patch(std::move(host), state, std::move(settings));
    auto answer = co_await std::move(run);
    if (!answer) co_return fail(answer.error());
    co_return to_json(*answer);
}

runtime::Task<Result<std::string>> start_patching(PatchHost host, AppState& state) {
    auto run = start_patching(std::move(host), state, default_patch_settings());
    co_return co_await std::move(run);
}

}  // namespace brask::patcher
