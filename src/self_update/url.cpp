/*
 * Parses addresses with libcurl's URL API and fills the placeholders of the feed address.
 * parse_url hands the text to curl, then reads back the whole address as curl writes it and its
 * scheme in lower case. fill_endpoint percent-encodes the current version, then replaces each
 * placeholder's encoded form and after that its plain form.
 */
#include "self_update/url.hpp"

#include "self_update/version.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

namespace brask::self_update {
namespace {

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextFree {
    void operator()(char* text) const { curl_free(text); }
};

// Reads one part of a parsed address; the text curl allocates is freed through curl_free once it
// has been copied into the std::string.
Result<std::string> part(CURLU* url, CURLUPart which) {
    char* raw = nullptr;
    if (CURLUcode code = curl_url_get(url, which, &raw, 0); code != CURLUE_OK) return fail(curl_url_strerror(code));
    std::unique_ptr<char, TextFree> text(raw);
    return std::string(text.get());
}

std::string percent_encode_version(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        // Bytes below 0x20, bytes from 0x7F up and '+' become "%XX"; for example, "1.0.0+b7" gives
        // "1.0.0%2Bb7".
        if (c < 0x20 || c >= 0x7F || c == '+') {
            out += fmt::format("%{:02X}", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search goes on after the inserted text, so a value that itself contains `from` is not
    // replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

Result<Url> parse_url(std::string_view text) {
    std::unique_ptr<CURLU, UrlFree> url(curl_url());
    if (!url) return fail("out of memory");
    std::string copy(text);
    // The copy gives curl the NUL-terminated text it needs. CURLU_NON_SUPPORT_SCHEME lets schemes
    // curl cannot fetch through, so any check of the scheme is left to the caller.
    if (CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME);
        code != CURLUE_OK)
        return fail(curl_url_strerror(code));
    auto whole = part(url.get(), CURLUPART_URL);
    if (!whole) return fail(whole.error());
    auto scheme = part(url.get(), CURLUPART_SCHEME);
    if (!scheme) return fail(scheme.error());
    std::ranges::transform(*scheme, scheme->begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return Url{std::move(*whole), std::move(*scheme)};
}

std::string fill_endpoint(std::string_view url, const config::SemanticVersion& current, const PlatformValues& platform) {
    const std::string version = percent_encode_version(version_text(current));
    const std::array<std::pair<std::string_view, std::string_view>, 4> values = {{
        {"current_version", version},
        {"target", platform.target},
        {"arch", platform.arch},
        {"bundle_type", platform.installer_kind},
    }};
    std::string text(url);
    for (const auto& [name, value] : values) replace_all(text, fmt::format("%7B%7B{}%7D%7D", name), value);
    // In fmt, "{{{{{}}}}}" yields "{{name}}"; the encoded forms are replaced first.
    for (const auto& [name, value] : values) replace_all(text, fmt::format("{{{{{}}}}}", name), value);
    return text;
}

}  // namespace brask::self_update
