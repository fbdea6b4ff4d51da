#pragma once
// Fetching the patch server's file manifest (files.json).
#include <string>
#include <vector>

#include "common/result.hpp"
#include "http/client.hpp"
#include "patcher/patch_file.hpp"
#include "runtime/task.hpp"

namespace brask::patcher {

// The whole manifest, or one of "Failed to connect to patch server: {}", "Patch
// server returned status: {}", "Failed to parse file manifest: {}". Logs nothing.
runtime::Task<Result<std::vector<PatchFile>>> fetch_manifest(http::HttpClient client);
// The same from a given address.
runtime::Task<Result<std::vector<PatchFile>>> fetch_manifest(http::HttpClient client, std::string url);

}  // namespace brask::patcher
