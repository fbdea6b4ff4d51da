#pragma once
// Where a name from the patch server lands on disk. Server names use "/" or "\"
// between folders; both become folder separators here, so `data\maps\town.bin`
// is the file data/maps/town.bin under the installation folder. Every place where
// a manifest or delete-list name meets the file system goes through this join.
#include <filesystem>
#include <string_view>

namespace brask::patcher {

std::filesystem::path join_install_path(const std::filesystem::path& install_dir, std::string_view name);

}  // namespace brask::patcher
