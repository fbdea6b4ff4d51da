#pragma once
// The pre-flight count behind the `check_for_updates` command: how many files of
// the installation need an update, without fetching or changing any of them.
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/result.hpp"
#include "patcher/patch_host.hpp"
#include "runtime/task.hpp"
#include "state/app_state.hpp"

namespace brask::patcher {

// Fetches the manifest from `base_url` and checks every entry with a safe name
// against `install_dir`, with "checking" events; unsafe names are dropped
// silently. Runs beside a patch run without touching it.
runtime::Task<Result<std::uint32_t>> pre_flight_check(PatchHost host, std::filesystem::path install_dir,
                                                      std::string base_url);

// The command: the count as a JSON number, or an error text.
runtime::Task<Result<std::string>> check_for_updates(PatchHost host, AppState& state, std::string base_url);
// The same against the compiled-in patch server.
runtime::Task<Result<std::string>> check_for_updates(PatchHost host, AppState& state);

}  // namespace brask::patcher
