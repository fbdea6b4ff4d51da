#pragma once
// The page-facing form of the subsystems' commands: each takes the dispatcher's
// context and answers a JSON text or an error text.
#include "app/command_dispatcher.hpp"

namespace brask {

// Answered at once on the event-loop thread.
Result<std::string> fetch_news_command(CommandContext context);
Result<std::string> launch_config_command(CommandContext context);
Result<std::string> is_game_running_command(CommandContext context);
Result<std::string> is_game_installed_command(CommandContext context);
Result<std::string> is_config_installed_command(CommandContext context);
Result<std::string> get_available_resolutions_command(CommandContext context);

// Tasks on the asynchronous runtime.
runtime::Task<Result<std::string>> fetch_remote_config_command(CommandContext context);
runtime::Task<Result<std::string>> launch_game_command(CommandContext context);
runtime::Task<Result<std::string>> run_update_check_command(CommandContext context);

}  // namespace brask
