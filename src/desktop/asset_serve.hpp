#pragma once
// One answer of the page scheme: the decoded file, its content type and, for an
// HTML page, its extended security policy with the nonce put into the page.
#include "config/app_config.hpp"
#include "desktop/asset_table.hpp"
#include "desktop/shell.hpp"

#include <optional>
#include <string_view>

namespace brask::desktop {

// None when `requested` (resolved by `asset_path`) is not in the set or cannot
// be decoded. An empty policy serves HTML without a policy header; without
// `augment_policy` the policy is sent unchanged and the page keeps its placeholder.
std::optional<PageResponse> serve_asset(const AssetTable& table, const config::SecuritySettings& security,
                                        std::string_view requested);

}  // namespace brask::desktop
