#pragma once
// The user's folders on this platform (XDG base directories).
#include <filesystem>
#include <optional>

namespace brask::platform {

// The folder for per-user settings: $XDG_CONFIG_HOME, else ~/.config.
// Nothing when neither the variable nor a home folder is known.
std::optional<std::filesystem::path> user_config_dir();

// The folder for per-user data and logs: $XDG_DATA_HOME, else ~/.local/share.
std::optional<std::filesystem::path> user_data_dir();

// The folder of the running executable, when it can be found.
std::optional<std::filesystem::path> executable_dir();

}  // namespace brask::platform
