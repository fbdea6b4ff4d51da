#include "patcher/fetch_manifest.hpp"

#include "config/endpoints.hpp"
#include "http/status_text.hpp"
#include "patcher/error_chain.hpp"

namespace brask::patcher {

namespace {

Result<std::vector<PatchFile>> fetch_blocking(const http::HttpClient& client, const std::string& url) {
    auto response = client.get_all(url);
    if (!response) {
        const auto prefix = response.error().after_head ? "Failed to parse file manifest: "
                                                        : "Failed to connect to patch server: ";
        return fail(prefix + format_error_chain(response.error()));
    }
    if (!response->head.success()) {
        return fail("Patch server returned status: " + http::status_text(response->head.status));
    }
    auto manifest = parse_manifest(response->body);
    if (!manifest) {
        const std::string reason[] = {manifest.error()};
        return fail("Failed to parse file manifest: " + format_error_chain("error decoding response body", reason));
    }
    return manifest;
}

}  // namespace

runtime::Task<Result<std::vector<PatchFile>>> fetch_manifest(http::HttpClient client) {
    co_return co_await fetch_manifest(std::move(client), config::manifest_url());
}

runtime::Task<Result<std::vector<PatchFile>>> fetch_manifest(http::HttpClient client, std::string url) {
    auto manifest = co_await runtime::run_blocking([&] { return fetch_blocking(client, url); });
    co_return manifest;
}

}  // namespace brask::patcher
