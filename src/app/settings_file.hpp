#pragma once
// The per-user settings file: one choice, whether closing the main window hides it
// to the tray. Every failure is silent.
#include <filesystem>
#include <optional>

namespace brask {

// <user config folder>/com.brask.launcher/settings.json; nothing when the user's
// config folder is unknown.
std::optional<std::filesystem::path> settings_path();

// The stored choice; false whenever the file cannot be read or is not a valid
// settings record.
bool load_close_to_tray();

// Writes the file (creating its folder) with the choice; failures are ignored.
void save_close_to_tray(bool close_to_tray);

}  // namespace brask
