#pragma once
// Where the game's executable lies. Its name comes from the patch server, so a
// name that could point outside the installation folder (an absolute path, "..")
// is refused: such a game counts as neither installed nor running, and is not started.
#include <filesystem>
#include <optional>
#include <string_view>

namespace brask::launcher {

// The executable `binary` inside `install_dir`, joined the way the patcher writes
// files there; nothing when the name is refused.
std::optional<std::filesystem::path> game_path(const std::filesystem::path& install_dir, std::string_view binary);

}  // namespace brask::launcher
