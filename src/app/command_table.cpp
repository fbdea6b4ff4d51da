// The program's commands. A new command is one line here, its body in its own module.
#include "app/app_commands.hpp"
#include "app/command_bodies.hpp"
#include "app/command_dispatcher.hpp"
#include "app/patch_commands.hpp"

#include <array>

namespace brask {

std::span<const Command> command_table() {
    static constexpr std::array kCommands = {
        Command{"get_app_version", get_app_version_command},
        Command{"get_update_channel", get_update_channel_command},
        Command{"close_splashscreen", close_splashscreen_command},
        Command{"fetch_news", fetch_news_command},
        Command{"launch_config", launch_config_command},
        Command{"is_game_running", is_game_running_command},
        Command{"is_game_installed", is_game_installed_command},
        Command{"is_config_installed", is_config_installed_command},
        Command{"get_available_resolutions", get_available_resolutions_command},
        Command{"fetch_remote_config", fetch_remote_config_command},
        Command{"launch_game", launch_game_command},
        Command{"run_update_check", run_update_check_command},
        Command{"start_patching", start_patching_command},
        Command{"check_for_updates", check_for_updates_command},
    };
    return kCommands;
}

}  // namespace brask
