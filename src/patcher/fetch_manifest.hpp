#pragma once
// Fetching the patch server's file manifest (files.json).
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "http/client.hpp"
#include "patcher/patch_file.hpp"
#include "runtime/task.hpp"

namespace brask::patcher {

// Far above any real manifest (100,000 entries take about 10 MiB): a body beyond
// it is refused rather than read until memory runs out.
inline constexpr std::uint64_t kManifestSizeLimit = std::uint64_t{256} << 20;

// The whole manifest, or one of "Failed to connect to patch server: {}", "Patch
// server returned status: {}", "Failed to parse file manifest: {}". A body larger
// than `size_limit` bytes, announced or not, ends the request with "Failed to parse
// file manifest: body larger than the limit of {} bytes". Logs nothing.
runtime::Task<Result<std::vector<PatchFile>>> fetch_manifest(http::HttpClient client);
// The same from a given address.
runtime::Task<Result<std::vector<PatchFile>>> fetch_manifest(http::HttpClient client, std::string url,
                                                             std::uint64_t size_limit = kManifestSizeLimit);

}  // namespace brask::patcher
