// The program's commands. A new command is one line here, its body in its own module.
#include "lib/app_commands.hpp"
#include "lib/command_dispatcher.hpp"

#include <array>

namespace brask {

std::span<const Command> command_table() {
    static constexpr std::array kCommands = {
        Command{"get_app_version", get_app_version_command},
        Command{"get_update_channel", get_update_channel_command},
        Command{"close_splashscreen", close_splashscreen_command},
    };
    return kCommands;
}

}  // namespace brask
