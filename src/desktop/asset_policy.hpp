#pragma once
// The security policy an HTML page is served with: the configured policy,
// extended by the page's script hashes and a fresh style nonce that also
// replaces the nonce placeholder in the page's style elements.
#include "desktop/asset_table.hpp"

#include <span>
#include <string>
#include <string_view>

namespace brask::desktop {

// What the pages write where the style nonce goes: <style nonce="__BRASK_STYLE_NONCE__">.
inline constexpr std::string_view kStyleNoncePlaceholder = "__BRASK_STYLE_NONCE__";

// 32 hexadecimal digits from the system's random source.
std::string make_style_nonce();

// `policy` with every script hash added to script-src, every style hash and
// 'nonce-<nonce>' added to style-src (directives missing from the policy are
// appended). An empty nonce adds none.
std::string extend_policy(std::string_view policy, std::span<const CspHash> hashes,
                          std::string_view nonce);

// `html` with every nonce placeholder replaced by `nonce`.
std::string insert_style_nonce(std::string_view html, std::string_view nonce);

}  // namespace brask::desktop
