/*
 * Implements three of the shell's own commands. Two answer compiled-in settings as JSON strings,
 * and the third hands over from the splash window to the main window and answers JSON null.
 */
#include "app/app_commands.hpp"

#include "config/app_config.hpp"
#include "config/channel.hpp"

#include <nlohmann/json.hpp>

namespace brask {

Result<std::string> get_app_version_command(CommandContext) {
    return nlohmann::json(config::app_config().version).dump();
}

Result<std::string> get_update_channel_command(CommandContext) {
    return nlohmann::json(config::channel().channel).dump();
}

Result<std::string> close_splashscreen_command(CommandContext context) {
    (void)desktop::request_close_window(context.app, "splashscreen");
    (void)desktop::show_window(context.app, "main");
    (void)desktop::focus_window(context.app, "main");
    return "null";
}

}  // namespace brask
