#pragma once
// The bodies of the commands answered at once on the event-loop thread. Each
// answers the JSON value the page receives, or an error text. The three questions
// about the installation stop the program when their lock is poisoned.
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "platform/display_modes.hpp"
#include "state/app_state.hpp"

namespace brask {

// The configuration program inside the installation folder.
inline constexpr std::string_view kConfigBinary = "config.exe";

// fetch_news: the stored remote configuration's `news` value (null when none).
Result<nlohmann::json> fetch_news(AppState& state);

// launch_config: starts the configuration program; its success or error text.
Result<nlohmann::json> launch_config(AppState& state);

// is_game_running: whether the game of this installation runs.
Result<nlohmann::json> is_game_running(AppState& state);

// is_game_installed / is_config_installed: whether the file system can report on
// the executable (a folder of that name counts).
Result<nlohmann::json> is_game_installed(AppState& state);
Result<nlohmann::json> is_config_installed(AppState& state);

// get_available_resolutions: available_resolutions of the display's own modes.
Result<nlohmann::json> get_available_resolutions();

// The display sizes a player can choose: every mode of at least 800 × 600, each
// size once, ordered by width and then height, written as "1024x768".
std::vector<std::string> available_resolutions(std::span<const platform::DisplayMode> modes);

}  // namespace brask
