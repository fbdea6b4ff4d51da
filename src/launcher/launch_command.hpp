#pragma once
// The launch_game command: one launch at a time, run off the event loop.
#include <string>

#include "common/result.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace brask::launcher {

// Starts the game of `state`'s installation on the blocking pool and answers the
// launch's own text. A second call while one runs is refused with "Game launch
// already in progress.". `state` must outlive the task (the program's state does).
runtime::Task<Result<std::string>> launch_game(AppState& state);

}  // namespace brask::launcher
