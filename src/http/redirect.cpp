/*
 * Reads URLs with libcurl's URL API, either to take out the scheme or to resolve a redirect's
 * Location against the address that sent it. Each call builds its own CURLU handle, owned by a
 * UrlHandle so it is released on every return path. Both calls parse through set_url, which also
 * accepts schemes libcurl does not support.
 */
#include "http/redirect.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace brask::http {
namespace {

// Deleter that lets UrlHandle release the libcurl handle.
struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;

// Copies the part out of libcurl's allocation and frees that allocation; nullopt when libcurl
// cannot give the part.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, 0) != CURLUE_OK) return std::nullopt;
    std::string text(raw);
    curl_free(raw);
    return text;
}

// Any scheme is read, so that a redirect to one we never follow is named, not lost.
CURLUcode set_url(CURLU* url, std::string_view text, unsigned int flags = 0) {
    // curl_url_set needs a NUL-terminated string, which a string_view need not be.
    const std::string copy(text);
    return curl_url_set(url, CURLUPART_URL, copy.c_str(), flags | CURLU_NON_SUPPORT_SCHEME);
}

}  // namespace

std::string scheme_of(std::string_view url) {
    UrlHandle handle(curl_url());
    // An empty scheme covers both a failed handle allocation and text that does not parse as a
    // URL.
    if (!handle || set_url(handle.get(), url) != CURLUE_OK) return {};
    std::string scheme = part(handle.get(), CURLUPART_SCHEME).value_or("");
    // Casting to unsigned char keeps tolower defined for bytes above 0x7F.
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

std::expected<std::string, std::string> redirect_target(std::string_view from, std::string_view location) {
    UrlHandle handle(curl_url());
    if (!handle) return std::unexpected(curl_url_strerror(CURLUE_OUT_OF_MEMORY));
    // A handle that holds an address reads the next one relative to it.
    CURLUcode code = set_url(handle.get(), from);
    if (code == CURLUE_OK) code = set_url(handle.get(), location, CURLU_URLENCODE | CURLU_ALLOW_SPACE);
    if (code != CURLUE_OK) return std::unexpected(curl_url_strerror(code));
    auto target = part(handle.get(), CURLUPART_URL);
    // A part that cannot be read is reported with the out-of-memory text.
    if (!target) return std::unexpected(curl_url_strerror(CURLUE_OUT_OF_MEMORY));
    return *target;
}

}  // namespace brask::http
