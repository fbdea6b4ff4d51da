/*
 * Pins the fixed application configuration to known values: the window definitions, the content
 * security policy, the updater settings as JSON, the product info and version parsing, and the
 * embedded icon. Each getter is called fresh, and nothing is installed or changed.
 */
#include "config/app_config.hpp"
#include "config/app_icon.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace brask::config {
namespace {

TEST(AppConfig, TwoHiddenFramelessFixedWindows) {
    AppConfig config = app_config();
    EXPECT_EQ(config.product_name, "Brask");
    EXPECT_EQ(config.version, "0.2.25");
    EXPECT_EQ(config.identifier, "com.brask.launcher");
    // Index 0 is main and index 1 is the splash window, and the checks below rely on that order.
    ASSERT_EQ(config.windows.size(), 2u);
    const WindowDefinition& main = config.windows[0];
    const WindowDefinition& splash = config.windows[1];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.page, "index.html");
    EXPECT_EQ(main.title, "Brask");
    EXPECT_EQ(std::pair(main.width, main.height), std::pair(814.0, 486.0));
    EXPECT_EQ(main.background_color, (Rgba{0x2E, 0x23, 0x20, 255}));
    EXPECT_EQ(splash.label, "splashscreen");
    EXPECT_EQ(splash.page, "/splashscreen.html");
    EXPECT_EQ(splash.title, std::nullopt);
    EXPECT_EQ(std::pair(splash.width, splash.height), std::pair(150.0, 150.0));
    EXPECT_EQ(splash.background_color, (Rgba{0x3B, 0x22, 0x20, 255}));
    // Both windows share the same flags: created at start and hidden, without frame, resizing or
    // zoom keys.
    for (const auto& window : config.windows) {
        EXPECT_TRUE(window.create_at_start && window.center && window.focus && window.shadow) << window.label;
        EXPECT_FALSE(window.visible || window.decorations || window.resizable || window.incognito ||
                     window.zoom_hotkeys)
            << window.label;
    }
}

TEST(AppConfig, PolicyAdmitsOwnOriginTheFontServiceAndHttpsPictures) {
    const AppConfig config = app_config();
    std::string_view policy = config.security.content_security_policy;
    // The exact length catches any added or removed directive between the checked prefix and
    // suffix.
    EXPECT_EQ(policy.size(), 192u);
    EXPECT_TRUE(policy.starts_with("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline' "));
    EXPECT_TRUE(policy.ends_with("img-src 'self' https: data:; connect-src 'self' https:"));
    EXPECT_NE(policy.find("font-src https://fonts.gstatic.com;"), std::string_view::npos);
    // The standalone function and the config must give the same text.
    EXPECT_EQ(policy, content_security_policy());
    EXPECT_TRUE(config.security.augment_policy);
}

TEST(AppConfig, UpdaterObject) {
    UpdaterSettings updater = app_config().updater;
    nlohmann::json json = updater_json(updater);
    EXPECT_EQ(json["endpoints"], nlohmann::json::array(
                                     {"https://patch.brask.example/live/update/{{target}}-{{arch}}.json"}));
    EXPECT_EQ(json["windows"], nlohmann::json({{"installMode", "passive"}}));
    // The object has only the endpoints, windows and pubkey keys.
    EXPECT_EQ(json.size(), 3u);
    // The base64 text of a two-line minisign public-key file.
    std::string pubkey = json["pubkey"];
    EXPECT_EQ(pubkey.size(), 152u);
    EXPECT_TRUE(pubkey.starts_with("dW50cnVzdGVkIGNvbW1lbnQ6"));  // "untrusted comment:"
}

TEST(ProductInfo, VersionAndNames) {
    ProductInfo info = product_info();
    EXPECT_EQ(info.name, "Brask");
    // Pre-release and build are empty strings when absent.
    EXPECT_EQ(info.version, (SemanticVersion{0, 2, 25, "", ""}));
    EXPECT_EQ(info.authors, "Brask");
    EXPECT_EQ(info.description, "Brask game patcher");
    EXPECT_EQ(info.package_name, "Brask");
}

TEST(ProductInfo, SemanticVersionTexts) {
    // These cases cover the SemVer rules. There must be exactly three numeric parts with no
    // leading zeros. A numeric pre-release part takes no leading zero, and an empty pre-release or
    // build is rejected. A v prefix and a number too large to hold are also refused.
    const std::pair<std::string_view, std::optional<SemanticVersion>> cases[] = {
        {"0.2.25", SemanticVersion{0, 2, 25, "", ""}},
        {"1.10.0-beta.2+build.7", SemanticVersion{1, 10, 0, "beta.2", "build.7"}},
        {"2.0.0+exp-1", SemanticVersion{2, 0, 0, "", "exp-1"}},
        {"0.2", std::nullopt},
        {"0.2.25.1", std::nullopt},
        {"01.2.3", std::nullopt},
        {"1.2.x", std::nullopt},
        {"1.2.3-", std::nullopt},
        {"1.2.3-01", std::nullopt},
        {"1.2.3+", std::nullopt},
        {"v1.2.3", std::nullopt},
        {"99999999999999999999.0.0", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        auto parsed = parse_semantic_version(text);
        if (expected) {
            ASSERT_TRUE(parsed) << text << ": " << parsed.error();
            EXPECT_EQ(*parsed, *expected) << text;
        } else {
            EXPECT_FALSE(parsed) << text;
        }
    }
}

TEST(AppIcon, LightLetterOnDarkBrownNearlyOpaque) {
    AppIcon icon = app_icon();
    // Each pixel takes four bytes in RGBA order, so this is 1024 pixels.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    int light = 0, brown = 0;
    for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
        auto r = icon.rgba[i], g = icon.rgba[i + 1], b = icon.rgba[i + 2], a = icon.rgba[i + 3];
        EXPECT_GE(a, 253);
        // Light pixels are bright with red at least green and green at least blue.
        if (r > 150 && r >= g && g >= b) ++light;
        // The ground colour is exactly the main window's background colour.
        if (r == 0x2E && g == 0x23 && b == 0x20) ++brown;
    }
    EXPECT_GT(light, 150);  // the letter
    EXPECT_GT(brown, 500);  // the ground
    EXPECT_EQ(icon.rgba.data(), app_icon().rgba.data());  // held once, not copied
}

}  // namespace
}  // namespace brask::config
