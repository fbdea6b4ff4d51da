/*
 * Resolves a requested path, then fetches and decodes the file. For HTML pages with augment_policy
 * on, it writes one fresh nonce into both the body and the policy.
 */
#include "desktop/asset_serve.hpp"

#include "desktop/asset_policy.hpp"
#include "desktop/asset_source.hpp"

namespace brask::desktop {

std::optional<PageResponse> serve_asset(const AssetTable& table, const config::SecuritySettings& security,
                                        std::string_view requested) {
    std::string path = asset_path(requested);
    std::optional<std::string> bytes = get_asset(table, path);
    if (!bytes) return std::nullopt;
    PageResponse response;
    response.content_type = content_type(path, *bytes);
    const std::string& policy = security.content_security_policy;
    if (response.content_type == "text/html" && !policy.empty() && security.augment_policy) {
        // A new nonce is drawn for each response, and the same text goes into the page and the
        // policy, so the page's nonce-marked style elements match the policy.
        std::string nonce = make_style_nonce();
        response.body = insert_style_nonce(*bytes, nonce);
        response.security_policy = extend_policy(policy, script_hashes(table, path), nonce);
    } else {
        response.body = std::move(*bytes);
        // HTML outside the augmented path gets the configured policy as it stands, even when
        // empty; other content types get no policy.
        if (response.content_type == "text/html") response.security_policy = policy;
    }
    return response;
}

}  // namespace brask::desktop
