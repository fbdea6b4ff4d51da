#pragma once
// Whether the game of this installation is running on the machine.
#include <filesystem>
#include <string_view>

namespace brask::launcher {

// True when a process other than ours runs an executable named `binary` (ASCII
// letters compared without case) from `install_dir`. A process of that name
// counts too when its own executable cannot be read, and when the game's file is
// missing from `install_dir`, since then nothing tells it apart from ours.
bool is_game_process_running(const std::filesystem::path& install_dir, std::string_view binary);

}  // namespace brask::launcher
