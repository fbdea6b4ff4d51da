#pragma once
// The patch run behind the `start_patching` command: bring the installation
// folder in line with the patch server's manifest, with progress events, and
// answer a result record or an error text.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "common/result.hpp"
#include "patcher/download_worker.hpp"
#include "patcher/patch_host.hpp"
#include "runtime/task.hpp"
#include "state/app_state.hpp"

namespace brask::patcher {

struct PatchResult {
    bool success = true;
    std::string message;
    std::uint32_t files_updated = 0;
    std::uint32_t files_total = 0;

    bool operator==(const PatchResult&) const = default;
};

// Compact JSON, keys in field order.
std::string to_json(const PatchResult& result);

// Where and how a run works. The program takes every value from
// default_patch_settings(); tests point it elsewhere.
struct PatchSettings {
    std::string channel;   // named in the first log line
    std::string base_url;  // the patch server's base address
    std::chrono::milliseconds retry_pause = kRetryPause;
    std::function<Result<std::uint64_t>(const std::filesystem::path&)> free_space;
};

// The compiled-in channel and server, the 2 s pause, the volume's real free space.
PatchSettings default_patch_settings();

// The whole run. Refuses with "Patching already in progress." while another run
// of the same state is under way; once it has marked itself active, every exit
// clears the task-bar progress and then the mark. `state` must outlive the run.
runtime::Task<Result<PatchResult>> run_patch(PatchHost host, AppState& state, PatchSettings settings);

// The command: the run's record as compact JSON, or its error text.
runtime::Task<Result<std::string>> start_patching(PatchHost host, AppState& state, PatchSettings settings);
runtime::Task<Result<std::string>> start_patching(PatchHost host, AppState& state);

}  // namespace brask::patcher
