#include "self_update/download.hpp"

#include "http/status_text.hpp"
#include "patcher/error_chain.hpp"

namespace brask::self_update {

Result<std::string> download_installer(const UpdaterSetup& setup, const Update& update, const ChunkCallback& on_chunk,
                                       const DoneCallback& on_done) {
    http::Headers headers = request_headers(setup, "application/octet-stream");

    auto client = http::HttpClient::create({.user_agent = user_agent(setup), .extra_ca_file = setup.extra_ca_file});
    if (!client) return fail(client.error());

    std::optional<std::uint64_t> total;
    std::string installer;
    auto head = client->get(
        update.download_url, headers,
        [&](const http::ResponseHead& h) {
            total = h.content_length;
            return h.success();
        },
        [&](std::string_view chunk) {
            on_chunk(chunk.size(), total);
            installer.append(chunk);
            return true;
        });
    if (!head) return fail(patcher::format_error_chain(head.error()));
    if (!head->success()) return fail("Download request failed with status: " + http::status_text(head->status));
    on_done();
    return installer;
}

}  // namespace brask::self_update
