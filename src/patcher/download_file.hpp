#pragma once
// Fetching one file of the patch server into one file of the installation
// folder, resuming a shorter piece already on disk.
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "http/client.hpp"
#include "patcher/download_destination.hpp"
#include "patcher/hash_file.hpp"
#include "patcher/install_root.hpp"
#include "patcher/progress_share.hpp"

namespace brask::patcher {

inline constexpr std::uint64_t kNoSizeLimit = std::numeric_limits<std::uint64_t>::max();

// The digest of a download's bytes as they were written. `whole` says whether
// they were the whole file; after a kept piece was resumed they are not, and the
// file has to be read again to be verified.
struct WrittenDigest {
    RunningDigest running;
    bool whole = false;
};

// Streams the answer to GET `url` into `destination`. A destination holding more
// than 0 and fewer than `expected_size` bytes is resumed with "Range: bytes=<n>-"
// and appended to only on a 206 answer; any other success status rewrites it
// from byte 0. Every byte written is added to the counters as it arrives, and a
// kept piece's length to all but `received`. The content itself is not checked, but the file never
// grows past `size_limit`: an answer that announces more is refused before a byte
// is written, and a body that brings more ends the call with "Download error:
// file larger than the expected {} bytes". Blocking.
//
// `stands_for`, when given, is the unpacked size that the whole download brings;
// its bytes then count for their part of it, out of the download's length as
// the answer tells it, or `expected_size` when it tells none.
//
// `digest`, when given, takes every byte as it is written, so a file written from
// its first byte need not be read again to be verified.
Status download_file_blocking(const http::HttpClient& client, const std::string& url, const InstallPath& destination,
                              std::uint64_t expected_size, std::uint64_t size_limit, ByteCounters counters,
                              std::optional<std::uint64_t> stands_for = std::nullopt, WrittenDigest* digest = nullptr);

// For tools outside any installation: the destination's own folder stands in for
// it, and nothing bounds the size.
Status download_file_blocking(const http::HttpClient& client, const std::string& url,
                              const std::filesystem::path& destination, std::uint64_t expected_size,
                              ByteCounters counters);

// The request and the body alone, into a destination already open; no run bits.
// `scale`, when given, says what the download counts for. `digest`, when given,
// takes every byte written and is restarted when the server sends the whole file
// instead of the rest.
Status download_into(const http::HttpClient& client, const std::string& url, Destination& file,
                     std::uint64_t size_limit, ByteCounters counters,
                     std::optional<ProgressScale> scale = std::nullopt, RunningDigest* digest = nullptr);

}  // namespace brask::patcher
