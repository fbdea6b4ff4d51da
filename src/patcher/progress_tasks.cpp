#include "patcher/progress_tasks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brask::patcher {

namespace {

// A double as an unsigned count: truncated, 0 for negative or not-a-number
// values, the largest count for values beyond it.
std::uint64_t to_count(double value) {
    if (!(value > 0.0)) return 0;
    if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

double share_of(double done, double total) {
    return std::min(done / total * 100.0, 100.0);
}

}  // namespace

void emit_progress(const PatchHost& host, const PatchProgress& progress) {
    if (host.emit) host.emit(kPatchProgressEvent, to_json(progress));
}

void set_taskbar_progress(const PatchHost& host, double percent) {
    if (host.show_taskbar_progress) host.show_taskbar_progress(taskbar_value(percent));
}

void clear_taskbar_progress(const PatchHost& host) {
    if (host.hide_taskbar_progress) host.hide_taskbar_progress();
}

namespace {

// How often a progress task looks, between two events, whether its phase is over.
constexpr std::chrono::milliseconds kEndPoll{20};

// Waits `interval`, or less once `over()` holds: the phase's last event goes out
// when its last file is done, not up to one interval later, and the run that
// waits for the task goes on at once.
template <class Over>
runtime::Task<void> wait_for_next_event(std::chrono::milliseconds interval, Over over) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point due = Clock::now() + interval;
    for (Clock::time_point now = Clock::now(); now < due && !over(); now = Clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - now) + std::chrono::milliseconds(1);
        co_await runtime::sleep_for(std::min<Clock::duration>(left, kEndPoll));
    }
}

}  // namespace

runtime::Task<void> check_progress_task(PatchHost host, std::uint32_t total,
                                        std::shared_ptr<std::atomic<std::uint32_t>> checked_count) {
    for (;;) {
        const std::uint32_t checked = checked_count->load();
        const double percent = total == 0 ? 100.0 : share_of(checked, total);
        set_taskbar_progress(host, percent);
        PatchProgress progress;
        progress.status = "checking";
        progress.files_total = total;
        progress.files_done = checked;
        progress.percent = percent;
        emit_progress(host, progress);
        if (checked >= total) co_return;
        auto all_checked = [&checked_count, total] { return checked_count->load() >= total; };
        co_await wait_for_next_event(kCheckProgressInterval, all_checked);
    }
}

DownloadSample sample_download(std::uint64_t bytes_now, std::uint64_t received, double seconds,
                               std::uint64_t bytes_total) {
    DownloadSample sample;
    if (seconds > 0.1) {
        sample.speed_bps = to_count(static_cast<double>(received) / seconds);
    } else {
        sample.keeps_sample = true;
    }
    sample.percent = bytes_total == 0 ? 0.0 : share_of(static_cast<double>(bytes_now), static_cast<double>(bytes_total));
    if (sample.speed_bps > 0) {
        const std::uint64_t left = bytes_total > bytes_now ? bytes_total - bytes_now : 0;
        sample.eta_seconds = left / sample.speed_bps;
    }
    return sample;
}

runtime::Task<void> download_progress_task(PatchHost host, DownloadProgressInputs inputs) {
    using Clock = std::chrono::steady_clock;
    std::uint64_t received_at_sample = 0;
    Clock::time_point sampled_at = Clock::now();
    for (;;) {
        auto over = [&inputs] {
            return inputs.failed->load() || inputs.files_done->load() >= inputs.files_total ||
                   (inputs.phase_ended && inputs.phase_ended->load());
        };
        co_await wait_for_next_event(kDownloadProgressInterval, over);
        if (inputs.failed->load()) co_return;
        const bool phase_ended = inputs.phase_ended && inputs.phase_ended->load();
        // Files first: a file's last bytes are counted before it counts as done,
        // so the event that shows every file done shows every byte too.
        const std::uint32_t done = inputs.files_done->load();
        const std::uint64_t bytes = inputs.bytes_downloaded->load();
        const std::uint64_t received = inputs.bytes_received->load();
        const Clock::time_point now = Clock::now();
        const double seconds = now > sampled_at ? std::chrono::duration<double>(now - sampled_at).count() : 0.0;

        // Never taken back, so it only grows.
        const DownloadSample sample =
            sample_download(bytes, received - received_at_sample, seconds, inputs.bytes_total);
        if (!sample.keeps_sample) {
            received_at_sample = received;
            sampled_at = now;
        }
        set_taskbar_progress(host, sample.percent);
        PatchProgress progress;
        progress.status = "downloading";
        progress.files_total = inputs.files_total;
        progress.files_done = done;
        progress.bytes_downloaded = bytes;
        progress.bytes_total = inputs.bytes_total;
        progress.speed_bps = sample.speed_bps;
        progress.percent = sample.percent;
        progress.eta_seconds = sample.eta_seconds;
        emit_progress(host, progress);
        if (done >= inputs.files_total || phase_ended) co_return;
    }
}

}  // namespace brask::patcher
