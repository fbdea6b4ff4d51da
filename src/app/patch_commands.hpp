#pragma once
// The patcher's two commands, run as tasks: `start_patching` answers the run's
// record as JSON, `check_for_updates` the number of files that need an update.
#include "app/command_dispatcher.hpp"
#include "patcher/patch_host.hpp"

namespace brask {

// Events go to every page of `app`; task-bar progress to the "main" window, when
// it exists, on the event-loop thread.
patcher::PatchHost desktop_patch_host(desktop::App& app);

runtime::Task<Result<std::string>> start_patching_command(CommandContext context);
runtime::Task<Result<std::string>> check_for_updates_command(CommandContext context);

}  // namespace brask
