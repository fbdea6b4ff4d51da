#pragma once
// The set-up hook: runs once at start-up, after the (hidden) windows exist and
// before the event loop. An error stops the program.
#include "common/result.hpp"
#include "desktop/shell.hpp"
#include "state/app_state.hpp"

namespace brask {

Status setup_app(desktop::App& app, AppState& state);

}  // namespace brask
