#pragma once
// The small immediate commands of the shell itself.
#include "app/command_dispatcher.hpp"

namespace brask {

// The program's version, "0.2.25".
Result<std::string> get_app_version_command(CommandContext context);

// The channel of the compiled-in channel settings, e.g. "live".
Result<std::string> get_update_channel_command(CommandContext context);

// Closes the splash window if it is still there, then shows and focuses the
// main window; every failure is ignored, so calling it again is harmless.
Result<std::string> close_splashscreen_command(CommandContext context);

}  // namespace brask
