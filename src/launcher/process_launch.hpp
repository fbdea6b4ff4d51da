#pragma once
// Starting the game and its configuration program from the installation folder.
// Both answer a success text or an error text meant for the player, and keep
// nothing of the started process.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace brask::launcher {

// The early-exit probe: this many looks, each after one pause.
inline constexpr int kProbeChecks = 50;
inline constexpr std::chrono::milliseconds kProbePause{100};

// Starts the game `binary` from `install_dir` and watches it for about five
// seconds, so that a game that dies at once is reported with its exit status.
// Blocks the calling thread meanwhile.
Result<std::string> launch_game_process(const std::filesystem::path& install_dir, std::string_view binary);

// Starts the configuration program `binary` from `install_dir` and returns at once.
Result<std::string> launch_config_process(const std::filesystem::path& install_dir, std::string_view binary);

}  // namespace brask::launcher
