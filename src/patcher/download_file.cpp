#include "patcher/download_file.hpp"

#include <fmt/format.h>

#include <optional>

#include "http/status_text.hpp"
#include "log/log.hpp"
#include "patcher/buffered_writer.hpp"
#include "patcher/download_destination.hpp"
#include "patcher/error_chain.hpp"
#include "patcher/run_bits.hpp"

namespace brask::patcher {

namespace {

std::string describe_length(const std::optional<std::uint64_t>& length) {
    return length ? fmt::format("Some({})", *length) : "None";
}

}  // namespace

Status download_file_blocking(const http::HttpClient& client, const std::string& url,
                              const std::filesystem::path& destination, std::uint64_t expected_size,
                              ByteCounter& bytes_downloaded, ByteCounter& own_bytes) {
    auto opened = open_destination(destination, expected_size);
    if (!opened) return fail(opened.error());
    Destination file = std::move(*opened);
    std::optional<BufferedWriter> writer(std::in_place, file.file.get());
    const auto count = [&](std::uint64_t bytes) {
        bytes_downloaded.fetch_add(bytes);
        own_bytes.fetch_add(bytes);
    };

    http::Headers headers;
    if (file.resume_offset > 0) {
        log::debug(log::kPatcher, "GET {} (resume from {} bytes)", url, file.resume_offset);
        headers.emplace_back("Range", fmt::format("bytes={}-", file.resume_offset));
    } else {
        log::debug(log::kPatcher, "GET {}", url);
    }

    // A failure inside the handlers; it ends the transfer and is the answer.
    std::optional<std::string> handler_error;
    const auto on_head = [&](const http::ResponseHead& head) {
        log::debug(log::kPatcher, "  → {} content-length={}", http::status_text(head.status),
                   describe_length(head.content_length));
        if (!head.success()) return false;
        if (file.resume_offset > 0 && head.status != 206) {
            // The server sent the whole file instead of the rest.
            writer.reset();
            if (auto restarted = restart_destination(file, destination); !restarted) {
                handler_error = restarted.error();
                return false;
            }
            writer.emplace(file.file.get());
        }
        if (file.resume_offset > 0) count(file.resume_offset);
        return true;
    };
    const auto on_chunk = [&](std::string_view chunk) {
        if (auto written = writer->write(std::as_bytes(std::span(chunk))); !written) {
            handler_error = "Write error: " + written.error();
            return false;
        }
        count(chunk.size());
        return true;
    };

    auto head = client.get(url, headers, on_head, on_chunk);
    if (handler_error) return fail(*handler_error);
    if (!head) {
        if (head.error().after_head) return fail("Download error: " + head.error().text);
        return fail("Download failed: " + format_error_chain(head.error()));
    }
    if (!head->success()) return fail("Server returned " + http::status_text(head->status));
    if (auto flushed = writer->flush(); !flushed) return fail("Flush error: " + flushed.error());
    file.file.reset();
    grant_run_bits_if_program(destination);
    return {};
}

runtime::Task<Status> download_file(http::HttpClient client, std::string url, std::filesystem::path destination,
                                    std::uint64_t expected_size, std::shared_ptr<ByteCounter> bytes_downloaded,
                                    std::shared_ptr<ByteCounter> own_bytes) {
    // The job borrows this frame's values, which outlive it.
    auto result = co_await runtime::run_blocking([&] {
        return download_file_blocking(client, url, destination, expected_size, *bytes_downloaded, *own_bytes);
    });
    co_return result;
}

}  // namespace brask::patcher
