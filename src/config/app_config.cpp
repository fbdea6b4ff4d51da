/*
 * Builds the compiled-in application configuration and product information from the identity
 * constants, and parses semantic version texts. app_config fills both window definitions through
 * launcher_window and copies in the one policy text and the updater settings. product_info parses
 * kVersion with parse_semantic_version and aborts when that fails. Every version error message
 * quotes the whole input text.
 */
#include "config/app_config.hpp"

#include "config/identity.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#ifndef BRASK_UPDATER_PUBKEY
#error "BRASK_UPDATER_PUBKEY must be set by the build"
#endif

namespace brask::config {
namespace {

// content_security_policy hands out this same text and app_config places it in the configuration,
// so both pages share one policy.
constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; "
    "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; "
    "font-src https://fonts.gstatic.com; img-src 'self' https: data:; connect-src 'self' https:";

constexpr std::string_view kUpdateEndpoint = "https://patch.brask.example/live/update/{{target}}-{{arch}}.json";

// The two windows share everything but label, page, title, size and colour.
WindowDefinition launcher_window(std::string label, std::string page, double width, double height,
                                 Rgba background) {
    WindowDefinition window;
    window.label = std::move(label);
    window.page = std::move(page);
    window.width = width;
    window.height = height;
    window.background_color = background;
    // Every launcher window starts hidden, without a frame, centred and at a fixed size; all other
    // fields keep their WindowDefinition defaults.
    window.visible = false;
    window.decorations = false;
    window.center = true;
    window.resizable = false;
    return window;
}

// True only for a non-empty run of ASCII digits, so "" does not count as a number.
bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Dot-separated identifiers of letters, digits and "-", none empty.
bool valid_identifiers(std::string_view text, bool numeric_without_zero) {
    // Each pass takes the text up to the next dot; an empty part rejects "", "a..b" and a trailing
    // dot.
    for (std::size_t start = 0;;) {
        std::size_t end = text.find('.', start);
        std::string_view part = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (part.empty() ||
            part.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") !=
                std::string_view::npos)
            return false;
        // Applies only when called for pre-release parts: an all-digit part longer than one digit
        // may not start with 0, so "01" fails while "0" and "0a" pass.
        if (numeric_without_zero && all_digits(part) && part.size() > 1 && part.front() == '0') return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

Result<std::uint64_t> version_number(std::string_view part, std::string_view text) {
    std::uint64_t value = 0;
    // Uses the same leading-zero rule, so "07" is refused before any conversion.
    if (!all_digits(part) || (part.size() > 1 && part.front() == '0'))
        return fail("invalid version text \"" + std::string(text) + "\"");
    // from_chars reports a value beyond the 64-bit range, such as "18446744073709551616", as out
    // of range.
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc{}) return fail("version number out of range in \"" + std::string(text) + "\"");
    return value;
}

}  // namespace

std::string_view content_security_policy() { return kPolicy; }

AppConfig app_config() {
    AppConfig config;
    config.product_name = kProductName;
    config.version = kVersion;
    config.identifier = kIdentifier;

    WindowDefinition main = launcher_window("main", "index.html", 814, 486, {0x2E, 0x23, 0x20, 255});
    main.title = std::string(kProductName);
    config.windows.push_back(std::move(main));
    config.windows.push_back(
        launcher_window("splashscreen", "/splashscreen.html", 150, 150, {0x3B, 0x22, 0x20, 255}));

    config.security.content_security_policy = kPolicy;
    config.security.augment_policy = true;
    config.global_page_api = true;
    config.updater.endpoints = {std::string(kUpdateEndpoint)};
    config.updater.pubkey = BRASK_UPDATER_PUBKEY;
    config.updater.install_mode = "passive";
    return config;
}

nlohmann::json updater_json(const UpdaterSettings& settings) {
    return {{"endpoints", settings.endpoints},
            {"pubkey", settings.pubkey},
            {"windows", {{"installMode", settings.install_mode}}}};
}

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    std::string_view core = text;
    // The build part is cut off first, at the first "+", so a "-" inside it never starts a
    // pre-release: "1.2.3+b-1" has build "b-1" and no pre-release.
    if (std::size_t plus = core.find('+'); plus != std::string_view::npos) {
        version.build = core.substr(plus + 1);
        if (!valid_identifiers(version.build, false)) return fail("invalid version text \"" + std::string(text) + "\"");
        core = core.substr(0, plus);
    }
    // The first "-" left in the core starts the pre-release, so "1.2.3-a-b" keeps "a-b".
    if (std::size_t dash = core.find('-'); dash != std::string_view::npos) {
        version.pre_release = core.substr(dash + 1);
        if (!valid_identifiers(version.pre_release, true))
            return fail("invalid version text \"" + std::string(text) + "\"");
        core = core.substr(0, dash);
    }
    std::size_t first = core.find('.');
    std::size_t second = first == std::string_view::npos ? first : core.find('.', first + 1);
    if (second == std::string_view::npos) return fail("invalid version text \"" + std::string(text) + "\"");
    auto major = version_number(core.substr(0, first), text);
    auto minor = version_number(core.substr(first + 1, second - first - 1), text);
    auto patch = version_number(core.substr(second + 1), text);
    if (!major) return fail(major.error());
    if (!minor) return fail(minor.error());
    if (!patch) return fail(patch.error());
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    // Example: "1.2.3-rc.1+b5" gives 1, 2 and 3, with pre_release "rc.1" and build "b5".
    return version;
}

ProductInfo product_info() {
    auto version = parse_semantic_version(kVersion);
    if (!version) {
        // Without a parsed version there is no product information to return, so the message goes
        // to standard error and the program aborts.
        std::fprintf(stderr, "%s\n", version.error().c_str());
        std::abort();
    }
    // Authors and package name both carry the product name; the description is fixed text.
    return {std::string(kProductName), *version, std::string(kProductName), "Brask game patcher",
            std::string(kProductName)};
}

}  // namespace brask::config
