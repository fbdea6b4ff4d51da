/*
 * Counts the installation files that differ from the patch server's manifest, without changing
 * any. pre_flight_check fetches the manifest, keeps each safe name once and runs the check phase.
 * Meanwhile a progress task reads the same shared counter to send "checking" events. It then
 * tallies the states that need an update. check_for_updates reads the install folder from the app
 * state, runs the check and answers the count as text.
 */
#include "patcher/pre_flight.hpp"

#include <malloc.h>

#include <atomic>
#include <memory>
#include <vector>

#include "config/channel.hpp"
#include "config/endpoints.hpp"
#include "log/log.hpp"
#include "patcher/check_file.hpp"
#include "patcher/check_phase.hpp"
#include "patcher/fetch_manifest.hpp"
#include "patcher/http_client.hpp"
#include "patcher/progress_tasks.hpp"
#include "patcher/safe_names.hpp"

namespace brask::patcher {

runtime::Task<Result<std::uint32_t>> pre_flight_check(PatchHost host, std::filesystem::path install_dir,
                                                      std::string base_url) {
    auto client = build_http_client();
    if (!client) co_return fail(client.error());
    auto fetch = fetch_manifest(*client, config::manifest_url(base_url));
    auto manifest = co_await std::move(fetch);
    if (!manifest) co_return fail(manifest.error());

    // Unsafe and repeated names are dropped silently; each file counts once.
    const SafeEntries safe = separate_repeated_names(collect_safe_entries(*manifest)).kept;
    // An empty list answers 0 before any progress task starts, so no event is sent and the task
    // bar is left alone.
    if (safe.empty()) co_return 0u;

    // The check phase bumps this counter and the progress task reads it; the shared pointer keeps
    // it alive for both.
    auto checked_count = std::make_shared<std::atomic<std::uint32_t>>(0);
    auto progress = runtime::spawn(check_progress_task(host, static_cast<std::uint32_t>(safe.size()), checked_count));
    auto check = run_check_phase(install_dir, safe, check_concurrency(), checked_count);
    const std::vector<LocalState> states = co_await std::move(check);
    (void)co_await progress.join();
    clear_taskbar_progress(host);

    std::uint32_t count = 0;
    for (const LocalState state : states) count += needs_update(state) ? 1 : 0;
    log::info(log::kPatcher, "Pre-flight check: {} of {} files need updating", count, safe.size());
    co_return count;
}

runtime::Task<Result<std::string>> check_for_updates(PatchHost host, AppState& state, std::string base_url) {
    auto install_dir = state.install_dir.get();
    // The folder cannot be read when its lock is poisoned.
    if (!install_dir) co_return fail(kPoisonedLockText);
    auto check = pre_flight_check(std::move(host), std::move(*install_dir), std::move(base_url));
    auto count = co_await std::move(check);
    ::malloc_trim(0);  // the manifest is gone: its pages go back to the system
    if (!count) co_return fail(count.error());
    co_return std::to_string(*count);
}

runtime::Task<Result<std::string>> check_for_updates(PatchHost host, AppState& state) {
    auto check = check_for_updates(std::move(host), state, config::channel().patch_base_url);
    co_return co_await std::move(check);
}

}  // namespace brask::patcher
