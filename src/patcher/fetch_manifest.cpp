/*
 * Fetches the whole manifest on a blocking thread, parses it, and maps each failure to one of the
 * header's messages. A transport error before the response head means the server was not reached,
 * while a later one or an undecodable body is a parse failure.
 */
#include "patcher/fetch_manifest.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "config/endpoints.hpp"
#include "http/status_text.hpp"
#include "patcher/error_chain.hpp"

namespace brask::patcher {

namespace {

Result<std::vector<PatchFile>> fetch_blocking(const http::HttpClient& client, const std::string& url,
                                              std::uint64_t size_limit) {
    auto answer = client.get_all(url, size_limit);
    if (!answer) {
        const http::Error& error = answer.error();
        if (error.kind == http::ErrorKind::too_large) {
            // Where size_t is narrower than 64 bits, the limit named in the message is capped at
            // SIZE_MAX.
            return fail(fmt::format("Failed to parse file manifest: body larger than the limit of {} bytes",
                                    std::min<std::uint64_t>(size_limit, SIZE_MAX)));
        }
        const auto prefix = error.after_head ? "Failed to parse file manifest: " : "Failed to connect to patch server: ";
        return fail(prefix + format_error_chain(error));
    }
    if (!answer->head.success()) {
        return fail("Patch server returned status: " + http::status_text(answer->head.status));
    }
    auto manifest = parse_manifest(answer->body);
    if (!manifest) {
        // The parser's message becomes the only cause, giving "Failed to parse file manifest:
        // error decoding response body → <message>".
        const std::string reason[] = {manifest.error()};
        return fail("Failed to parse file manifest: " + format_error_chain("error decoding response body", reason));
    }
    return manifest;
}

}  // namespace

runtime::Task<Result<std::vector<PatchFile>>> fetch_manifest(http::HttpClient client) {
    co_return co_await fetch_manifest(std::move(client), config::manifest_url());
}

runtime::Task<Result<std::vector<PatchFile>>> fetch_manifest(http::HttpClient client, std::string url,
                                                             std::uint64_t size_limit) {
    // The lambda refers to the coroutine's own parameters, which stay in its frame until the
    // awaited call has returned.
    auto manifest = co_await runtime::run_blocking([&] { return fetch_blocking(client, url, size_limit); });
    co_return manifest;
}

}  // namespace brask::patcher
