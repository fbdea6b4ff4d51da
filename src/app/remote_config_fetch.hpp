#pragma once
// The fetch_remote_config command: downloads the patch server's config.json,
// stores it in AppState, announces it to the pages with "remote-config-updated"
// and answers it. Whatever goes wrong on the network or with the document, the
// empty configuration takes its place and is still stored, announced and answered.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/emit_event.hpp"
#include "common/result.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace brask {

inline constexpr std::string_view kRemoteConfigUpdated = "remote-config-updated";

// The most of config.json that is read: room for news in every language many
// times over. A longer body is not read on; the empty configuration takes its place.
inline constexpr std::uint64_t kMaxRemoteConfigSize = 4 * 1024 * 1024;

// Fetches from the compiled-in channel's config.json address.
runtime::Task<Result<RemoteConfig>> fetch_remote_config(AppState& state, EmitEvent emit);

// The same from any address. Errors: the HTTP client cannot be created (its text;
// nothing stored), or the remote_config lock is poisoned (nothing stored or sent).
// `state` must outlive the task (the program's state does).
runtime::Task<Result<RemoteConfig>> fetch_remote_config_from(std::string url, AppState& state, EmitEvent emit);

}  // namespace brask
