#pragma once
// The per-user settings file: one choice, whether closing the main window hides it
// to the tray. Every failure is silent.
#include "common/result.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace brask {

// The largest settings file read: the record is a few dozen bytes, and a larger
// file counts as one that cannot be read.
inline constexpr std::size_t kSettingsFileLimit = 4096;

// <user config folder>/com.brask.launcher/settings.json; nothing when the user's
// config folder is unknown.
std::optional<std::filesystem::path> settings_path();

// Reads the text of a settings file: the choice it holds, or the reader's error.
Result<bool> read_close_to_tray(std::string_view text);

// The stored choice; false whenever the file cannot be read (not a regular file,
// longer than kSettingsFileLimit) or is not a valid settings record. Never waits
// on what stands at the name.
bool load_close_to_tray();

// Writes the file (creating its folder) with the choice, replacing the old file
// whole or not at all; failures are ignored.
void save_close_to_tray(bool close_to_tray);

}  // namespace brask
