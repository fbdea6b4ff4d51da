/*
 * Streams an update's installer into a freshly created file, hashing each chunk as it is written
 * so the signature check can use the digest without reading the file back. A head callback stops
 * the transfer on a non-success status or on an announced length over the setup's bound. A chunk
 * callback applies the same bound to the bytes that actually arrive.
 */
#include "self_update/download.hpp"

#include "http/error.hpp"
#include "http/status_text.hpp"
#include "patcher/error_chain.hpp"
#include "self_update/file_io.hpp"
#include "self_update/minisign.hpp"

namespace brask::self_update {
namespace {

// Only the owner may read the download while it is not verified.
constexpr mode_t kDownloadMode = 0600;

}  // namespace

Result<DownloadedInstaller> download_installer(const UpdaterSetup& setup, const Update& update,
                                               const std::filesystem::path& file, const ChunkCallback& on_chunk,
                                               const DoneCallback& on_done) {
    http::Headers headers = request_headers(setup, "application/octet-stream");
    auto client = updater_client(setup);
    if (!client) return fail(client.error());
    auto out = create_file(file, kDownloadMode);
    if (!out) return fail(out.error());

    const std::uint64_t bound = setup.max_installer_size;
    std::optional<std::uint64_t> total;
    std::uint64_t received = 0;
    bool too_large = false;
    Blake2b512 hash;
    Status written;
    auto head = client->get(
        update.download_url, headers,
        [&](const http::ResponseHead& h) {
            total = h.content_length;
            // An announced length is only judged on a success status; an error answer is stopped
            // by the success test alone, so too_large stays false.
            too_large = h.success() && total && *total > bound;
            return h.success() && !too_large;
        },
        [&](std::string_view chunk) {
            // Written as a subtraction because received never exceeds bound, so it cannot wrap:
            // with bound 100 and 90 received, a 20-byte chunk gives 20 > 10 and the transfer
            // stops.
            if (chunk.size() > bound - received) {
                too_large = true;
                return false;
            }
            received += chunk.size();
            on_chunk(chunk.size(), total);
            written = write_all(out->get(), chunk);
            if (!written) return false;
            hash.add(chunk);
            return true;
        });
    // too_large and written are checked before head, so the reason a callback recorded is reported
    // rather than the client's own result.
    if (too_large) return fail(http::body_too_large(bound).text);
    if (!written) return fail(written.error());
    if (!head) return fail(patcher::format_error_chain(head.error()));
    if (!head->success()) return fail("Download request failed with status: " + http::status_text(head->status));
    on_done();
    return DownloadedInstaller{hash.finish()};
}

}  // namespace brask::self_update
