#pragma once
// The placeholder page folder, packed for this suite as placeholder_asset_table().
#include "desktop/asset_table.hpp"

#include <filesystem>
#include <string>

namespace brask::desktop {
const AssetTable& placeholder_asset_table();
}

namespace brask::testing {

inline const std::filesystem::path kPlaceholderPages = BRASK_PLACEHOLDER_PAGES;

// Runs a shell command and gives its standard output.
std::string command_output(const std::string& command);

// 'sha256-<base64>' of `text`, computed by the openssl command.
std::string openssl_hash_source(const std::string& text);

}  // namespace brask::testing
