/*
 * Checks how a configured Content Security Policy is extended for served pages. Script hashes are
 * appended to script-src and a per-response nonce to style-src, and a directive the policy lacks
 * is added at its end. The nonce must be 32 lowercase hex characters, and every style placeholder
 * in a page body takes it. serve_asset pairs each HTML page with a policy naming that same nonce.
 * Other files get no policy, and with augmenting turned off both body and policy stay as stored
 * and configured.
 */
#include "config/app_config.hpp"
#include "desktop/asset_policy.hpp"
#include "desktop/asset_serve.hpp"
#include "desktop/asset_source.hpp"
#include "pages/pages_fixture.hpp"
#include "support/regex.hpp"

#include <gtest/gtest.h>

namespace brask::desktop {
namespace {

// This policy already has script-src and style-src, so the first test shows sources being added
// inside existing directives rather than appended.
constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; "
    "font-src https://fonts.gstatic.com; img-src 'self' https: data:; connect-src 'self' https:";

TEST(AssetPolicy, HashesGoToScriptSourcesAndTheNonceToStyleSources) {
    // Both hashes are of Script kind, so both land in script-src, in the given order and after the
    // existing 'self'. The nonce goes last in style-src as 'nonce-n0'.
    const CspHash hashes[] = {{CspHash::Kind::Script, "'sha256-AAA='"}, {CspHash::Kind::Script, "'sha256-BBB='"}};
    EXPECT_EQ(extend_policy(kPolicy, hashes, "n0"),
              "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; "
              "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com 'nonce-n0'; "
              "font-src https://fonts.gstatic.com; img-src 'self' https: data:; connect-src 'self' https:");
}

TEST(AssetPolicy, MissingDirectivesAreAppended) {
    const CspHash hashes[] = {{CspHash::Kind::Script, "'sha256-AAA='"}, {CspHash::Kind::Style, "'sha256-SSS='"}};
    // The input has neither directive, so script-src and then style-src are appended. The Style
    // hash comes before the nonce. The input's trailing semicolon produces no empty directive.
    EXPECT_EQ(extend_policy("default-src 'self';", hashes, "n1"),
              "default-src 'self'; script-src 'sha256-AAA='; style-src 'sha256-SSS=' 'nonce-n1'");
    // With no hashes and an empty nonce the policy comes back unchanged, and no bare style-src is
    // added.
    EXPECT_EQ(extend_policy("img-src https:", {}, ""), "img-src https:");
}

TEST(AssetPolicy, NoncesAreFreshHexText) {
    std::string first = make_style_nonce();
    std::string second = make_style_nonce();
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{32}"))) << first;
    // Two successive calls differ, so a nonce is made for each call and not reused.
    EXPECT_NE(first, second);
}

TEST(AssetPolicy, EveryPlaceholderTakesTheNonce) {
    EXPECT_EQ(insert_style_nonce(R"(<style nonce="__BRASK_STYLE_NONCE__">a</style>)"
                                 R"(<style nonce="__BRASK_STYLE_NONCE__">b</style>)",
                                 "abc"),
              R"(<style nonce="abc">a</style><style nonce="abc">b</style>)");
    // Text without the placeholder passes through unchanged.
    EXPECT_EQ(insert_style_nonce("no placeholder", "abc"), "no placeholder");
}

TEST(AssetServe, PagesCarryTheExtendedPolicyAndTheirNonce) {
    const AssetTable& table = placeholder_asset_table();
    config::SecuritySettings security{std::string(kPolicy), true};
    // "index.html" and "/" are passed to serve_asset as given, while asset_path gives the table
    // path the expected body is read from.
    for (std::string_view requested : {"index.html", "/", "/splashscreen.html"}) {
        std::string path = asset_path(requested);
        auto served = serve_asset(table, security, requested);
        ASSERT_TRUE(served) << requested;
        EXPECT_EQ(served->content_type, "text/html");

        std::smatch nonce;
        // The nonce is recovered from the served body itself and then used to rebuild the expected
        // body and policy, so the test needs no access to the generated value.
        ASSERT_TRUE(std::regex_search(served->body, nonce, std::regex(R"re(<style nonce="([0-9a-f]{32})">)re")));
        EXPECT_EQ(served->body.find(kStyleNoncePlaceholder), std::string::npos);
        // The body must be the stored asset with only the placeholder replaced.
        EXPECT_EQ(served->body, insert_style_nonce(*get_asset(table, path), nonce[1].str()));

        auto hashes = script_hashes(table, path);
        EXPECT_EQ(hashes.size(), 2u);  // the global one and the page's own
        EXPECT_EQ(served->security_policy, extend_policy(kPolicy, hashes, nonce[1].str()));
    }
    auto first = serve_asset(table, security, "/index.html");
    auto second = serve_asset(table, security, "/index.html");
    // Two serves of the same page give different policies because each response gets its own
    // nonce.
    EXPECT_NE(first->security_policy, second->security_policy);
}

TEST(AssetServe, OtherFilesCarryNoPolicy) {
    config::SecuritySettings security{std::string(kPolicy), true};
    auto served = serve_asset(placeholder_asset_table(), security, "/favicon.svg");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->content_type, "image/svg+xml");
    // Files that are not HTML carry an empty policy string.
    EXPECT_EQ(served->security_policy, "");
    EXPECT_FALSE(serve_asset(placeholder_asset_table(), security, "/missing.js"));
}

TEST(AssetServe, WithoutAugmentingThePolicyStandsAsConfigured) {
    config::SecuritySettings security{std::string(kPolicy), false};
    auto served = serve_asset(placeholder_asset_table(), security, "/index.html");
    ASSERT_TRUE(served);
    // With augmenting off, the policy is the configured text verbatim, and the next check shows
    // the body keeps its placeholder as stored.
    EXPECT_EQ(served->security_policy, kPolicy);
    EXPECT_EQ(served->body, *get_asset(placeholder_asset_table(), "/index.html"));
}

}  // namespace
}  // namespace brask::desktop
