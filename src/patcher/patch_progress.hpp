#pragma once
// The payload of the "patch-progress" event.
#include <cstdint>
#include <string>

namespace brask::patcher {

struct PatchProgress {
    std::string status;        // "checking", "downloading" or "complete"
    std::string current_file;  // always empty
    std::uint32_t files_total = 0;
    std::uint32_t files_done = 0;
    std::uint64_t bytes_downloaded = 0;
    std::uint64_t bytes_total = 0;
    std::uint64_t speed_bps = 0;
    double percent = 0.0;
    std::uint64_t eta_seconds = 0;
};

// Compact JSON with the keys in field order; `percent` always carries a fraction
// ("100.0"), a non-finite one is written null.
std::string to_json(const PatchProgress& progress);

// The whole-number value shown on the task bar for a percent: rounded halves away
// from zero, clamped to 0..100, 0 when not a number.
unsigned taskbar_value(double percent);

}  // namespace brask::patcher
