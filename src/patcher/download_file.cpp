#include "patcher/download_file.hpp"

#include <fmt/format.h>

#include <optional>

#include "http/status_text.hpp"
#include "log/log.hpp"
#include "patcher/buffered_writer.hpp"
#include "patcher/error_chain.hpp"
#include "patcher/run_bits.hpp"

namespace brask::patcher {

namespace {

std::string describe_length(const std::optional<std::uint64_t>& length) {
    return length ? fmt::format("Some({})", *length) : "None";
}

std::string too_large(std::uint64_t size_limit) {
    return fmt::format("Download error: file larger than the expected {} bytes", size_limit);
}

}  // namespace

Status download_into(const http::HttpClient& client, const std::string& url, Destination& file,
                     std::uint64_t size_limit, ByteCounters counters,
                     std::optional<ProgressScale> scale, RunningDigest* digest) {
    std::optional<BufferedWriter> writer(std::in_place, file.file.get());
    ProgressShare progress(counters, scale);

    http::Headers headers;
    if (file.resume_offset > 0) {
        log::debug(log::kPatcher, "GET {} (resume from {} bytes)", url, file.resume_offset);
        headers.emplace_back("Range", fmt::format("bytes={}-", file.resume_offset));
    } else {
        log::debug(log::kPatcher, "GET {}", url);
    }

    // The file's length as far as this call has taken it.
    std::uint64_t length = 0;
    // A failure inside the handlers; it ends the transfer and is the answer.
    std::optional<std::string> handler_error;
    const auto on_head = [&](const http::ResponseHead& head) {
        log::debug(log::kPatcher, "  → {} content-length={}", http::status_text(head.status),
                   describe_length(head.content_length));
        if (!head.success()) return false;
        if (file.resume_offset > 0 && head.status != 206) {
            // The server sent the whole file instead of the rest.
            writer.reset();
            if (auto restarted = restart_destination(file); !restarted) {
                handler_error = restarted.error();
                return false;
            }
            writer.emplace(file.file.get());
            if (digest) digest->restart();
        }
        length = file.resume_offset;
        if (head.content_length) {
            if (*head.content_length > size_limit - std::min(length, size_limit)) {
                handler_error = too_large(size_limit);
                return false;
            }
            progress.set_length(length + std::min(*head.content_length, kNoSizeLimit - length));
        }
        progress.kept(length);
        return true;
    };
    const auto on_chunk = [&](std::string_view chunk) {
        if (chunk.size() > size_limit - length) {
            handler_error = too_large(size_limit);
            return false;
        }
        const auto bytes = std::as_bytes(std::span(chunk));
        if (auto written = writer->write(bytes); !written) {
            handler_error = "Write error: " + written.error();
            return false;
        }
        if (digest) digest->add(bytes);
        length += chunk.size();
        progress.reached(length);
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
    return {};
}

Status download_file_blocking(const http::HttpClient& client, const std::string& url, const InstallPath& destination,
                              std::uint64_t expected_size, std::uint64_t size_limit, ByteCounters counters,
                              std::optional<std::uint64_t> stands_for, WrittenDigest* digest) {
    auto root = InstallRoot::open_creating(destination.folder);
    if (!root) return fail("Failed to create directory: " + root.error());
    auto opened = open_destination(*root, destination.name, expected_size);
    if (!opened) return fail(opened.error());
    RunningDigest* running = digest ? &digest->running : nullptr;
    if (running) running->restart();
    std::optional<ProgressScale> scale;
    if (stands_for) scale = ProgressScale{.size = *stands_for, .length = expected_size};
    if (auto fetched = download_into(client, url, *opened, size_limit, counters, scale, running);
        !fetched) {
        return fetched;
    }
    // A kept piece that was dropped for the whole file leaves the offset at 0.
    if (digest) digest->whole = opened->resume_offset == 0;
    opened->file.reset();
    const NativeName name(destination.name);
    grant_run_bits_if_program(*root, name.c_str());
    return {};
}

Status download_file_blocking(const http::HttpClient& client, const std::string& url,
                              const std::filesystem::path& destination, std::uint64_t expected_size,
                              ByteCounters counters) {
    const std::filesystem::path folder = destination.has_parent_path() ? destination.parent_path() : ".";
    const InstallPath beneath{folder, destination.filename().string()};
    return download_file_blocking(client, url, beneath, expected_size, kNoSizeLimit, counters);
}

}  // namespace brask::patcher
