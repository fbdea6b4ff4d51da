#include "patcher/fetch_manifest.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "config/endpoints.hpp"
#include "http/status_text.hpp"
#include "patcher/error_chain.hpp"

namespace brask::patcher {

namespace {

// Room for `more` bytes: the buffer grows by half again, never past the limit,
// so a large body is not left with up to twice its size reserved.
void make_room(std::string& body, std::size_t more, std::size_t limit) {
    const std::size_t need = body.size() + more;
    if (need <= body.capacity()) return;
    body.reserve(std::min(std::max(need, body.capacity() + body.capacity() / 2), limit));
}

Result<std::vector<PatchFile>> fetch_blocking(const http::HttpClient& client, const std::string& url,
                                              std::uint64_t size_limit) {
    const auto limit = static_cast<std::size_t>(std::min<std::uint64_t>(size_limit, SIZE_MAX));
    std::string body;
    bool too_large = false;
    const auto on_head = [&](const http::ResponseHead& head) {
        if (!head.success()) return false;
        if (head.content_length) {
            if (*head.content_length > limit) {
                too_large = true;
                return false;
            }
            body.reserve(static_cast<std::size_t>(*head.content_length));
        }
        return true;
    };
    const auto on_chunk = [&](std::string_view chunk) {
        if (chunk.size() > limit - body.size()) {
            too_large = true;
            return false;
        }
        make_room(body, chunk.size(), limit);
        body.append(chunk);
        return true;
    };
    auto head = client.get(url, {}, on_head, on_chunk);
    if (too_large) return fail(fmt::format("Failed to parse file manifest: body larger than the limit of {} bytes", limit));
    if (!head) {
        const auto prefix = head.error().after_head ? "Failed to parse file manifest: "
                                                    : "Failed to connect to patch server: ";
        return fail(prefix + format_error_chain(head.error()));
    }
    if (!head->success()) {
        return fail("Patch server returned status: " + http::status_text(head->status));
    }
    auto manifest = parse_manifest(body);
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

runtime::Task<Result<std::vector<PatchFile>>> fetch_manifest(http::HttpClient client, std::string url,
                                                             std::uint64_t size_limit) {
    auto manifest = co_await runtime::run_blocking([&] { return fetch_blocking(client, url, size_limit); });
    co_return manifest;
}

}  // namespace brask::patcher
