#pragma once
// The application configuration compiled into the program: identity, the two
// windows, the page security policy, the updater settings and the product
// information. Nothing here is read from a file or changes while the program runs.
#include "common/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brask::config {

struct Rgba {
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
    bool operator==(const Rgba&) const = default;
};

// One window the shell creates at start. Sizes are logical pixels. Options
// that only other platforms know are left out.
struct WindowDefinition {
    std::string label;
    std::string page;                  // path within the page set
    std::optional<std::string> title;  // none: the shell's default title
    double width = 800;
    double height = 600;
    std::optional<double> x, y;
    std::optional<double> min_width, min_height, max_width, max_height;
    std::optional<Rgba> background_color;
    bool create_at_start = true;
    bool visible = true;
    bool decorations = true;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool focus = true;
    bool focusable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool shadow = true;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    bool drag_drop = true;
    bool incognito = false;
    bool zoom_hotkeys = false;
    bool javascript_disabled = false;
    bool allow_link_preview = true;
    bool general_autofill = true;
    std::optional<bool> devtools;
    std::optional<std::string> user_agent;
    std::optional<std::string> data_directory;
};

struct SecuritySettings {
    std::string content_security_policy;
    // Add the page's script hashes and a style nonce when serving a page.
    bool augment_policy = true;
};

// The self-updater's settings; `updater_json` gives the object it reads.
struct UpdaterSettings {
    std::vector<std::string> endpoints;  // URL templates with {{target}} and {{arch}}
    std::string pubkey;                  // base64 text of a minisign public-key file
    std::string install_mode;            // "passive"
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowDefinition> windows;  // "main", then "splashscreen"
    SecuritySettings security;
    bool global_page_api = true;
    UpdaterSettings updater;
};

struct SemanticVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre_release;  // without the leading "-"
    std::string build;        // without the leading "+"
    bool operator==(const SemanticVersion&) const = default;
};

struct ProductInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// The page security policy of both pages.
std::string_view content_security_policy();

AppConfig app_config();

// {"endpoints": [...], "pubkey": "...", "windows": {"installMode": "passive"}}
nlohmann::json updater_json(const UpdaterSettings& settings);

// Major.minor.patch with optional "-pre.release" and "+build" parts.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

// Stops the program when the compiled-in version text does not parse.
ProductInfo product_info();

}  // namespace brask::config
