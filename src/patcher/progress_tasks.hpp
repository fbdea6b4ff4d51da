#pragma once
// Progress while the patcher works: the "patch-progress" event, the two tasks
// that send it periodically during the check and download phases, and the
// main window's task-bar progress.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "patcher/download_file.hpp"
#include "patcher/patch_host.hpp"
#include "patcher/patch_progress.hpp"
#include "runtime/task.hpp"

namespace brask::patcher {

inline constexpr std::string_view kPatchProgressEvent = "patch-progress";
inline constexpr std::chrono::milliseconds kCheckProgressInterval{150};
inline constexpr std::chrono::milliseconds kDownloadProgressInterval{200};

void emit_progress(const PatchHost& host, const PatchProgress& progress);

// The percent rounded (halves away from zero) and clamped to 0..100.
void set_taskbar_progress(const PatchHost& host, double percent);
void clear_taskbar_progress(const PatchHost& host);

// Sends a "checking" event at once and then every 150 ms until `checked_count`
// reaches `total` (at once for a total of 0); the last event shows total of total
// and goes out as soon as the count gets there, not at the next 150 ms.
runtime::Task<void> check_progress_task(PatchHost host, std::uint32_t total,
                                        std::shared_ptr<std::atomic<std::uint32_t>> checked_count);

struct DownloadProgressInputs {
    std::uint32_t files_total = 0;
    std::uint64_t bytes_total = 0;
    std::shared_ptr<std::atomic<bool>> failed;
    std::shared_ptr<ByteCounter> bytes_downloaded;  // unpacked bytes, as `bytes_total`
    // The part of them that came over the network, never taken back: the speed.
    // Pieces kept on disk and the make-up of a verified file count at once in
    // `bytes_downloaded`, but were not received in any interval.
    std::shared_ptr<ByteCounter> bytes_received;
    std::shared_ptr<std::atomic<std::uint32_t>> files_done;
    // Set by the run once every worker has ended: a worker that ended abnormally
    // never counts its file, so the task would otherwise wait for ever. The task
    // then sends its last event and ends.
    std::shared_ptr<std::atomic<bool>> phase_ended;
};

// Every 200 ms (the first 200 ms after the start) a "downloading" event with the
// speed over the last interval and the time left at that speed, until every file
// is done; the last one as soon as they are (its interval may be too short for a
// speed). Ends without an event once `failed` is set.
runtime::Task<void> download_progress_task(PatchHost host, DownloadProgressInputs inputs);

// One "downloading" figure set: `speed_bps` from the bytes `received` since the
// last sample, `seconds` after it, `eta_seconds` from what is left of the total
// at that speed. Exposed for tests.
struct DownloadSample {
    std::uint64_t speed_bps = 0;
    std::uint64_t eta_seconds = 0;
    double percent = 0.0;
    bool keeps_sample = false;  // the interval was too short to measure
};
DownloadSample sample_download(std::uint64_t bytes_now, std::uint64_t received, double seconds,
                               std::uint64_t bytes_total);

}  // namespace brask::patcher
