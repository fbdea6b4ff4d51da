#include "http/redirect.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace brask::http {
namespace {

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;

std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, 0) != CURLUE_OK) return std::nullopt;
    std::string text(raw);
    curl_free(raw);
    return text;
}

// Any scheme is read, so that a redirect to one we never follow is named, not lost.
bool set_url(CURLU* url, std::string_view text) {
    const std::string copy(text);
    return curl_url_set(url, CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

}  // namespace

std::string scheme_of(std::string_view url) {
    UrlHandle handle(curl_url());
    if (!handle || !set_url(handle.get(), url)) return {};
    std::string scheme = part(handle.get(), CURLUPART_SCHEME).value_or("");
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

std::optional<std::string> redirect_target(std::string_view from, std::string_view location) {
    UrlHandle handle(curl_url());
    // A handle that holds an address reads the next one relative to it.
    if (!handle || !set_url(handle.get(), from) || !set_url(handle.get(), location)) return std::nullopt;
    return part(handle.get(), CURLUPART_URL);
}

}  // namespace brask::http
