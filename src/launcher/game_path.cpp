/*
 * Accepts the server-given binary name only if the patcher's safe-relative-path test passes, then
 * joins it onto the install folder.
 */
#include "launcher/game_path.hpp"

#include "patcher/install_path.hpp"
#include "patcher/safe_names.hpp"

namespace brask::launcher {

std::optional<std::filesystem::path> game_path(const std::filesystem::path& install_dir, std::string_view binary) {
    if (!patcher::is_safe_relative_path(binary)) return std::nullopt;
    return patcher::join_install_path(install_dir, binary);
}

}  // namespace brask::launcher
