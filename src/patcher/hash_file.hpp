#pragma once
// XXH3-64 (seed 0, default secret) of a file's whole content, streamed through
// a 64 KiB buffer.
#include <cstdint>
#include <filesystem>

#include "common/result.hpp"
#include "runtime/task.hpp"

namespace brask::patcher {

// Blocking. Errors: "Failed to open file for hashing: {}" and "Read error: {}".
Result<std::uint64_t> hash_file_blocking(const std::filesystem::path& file);

// The same on the runtime's pool for blocking work.
runtime::Task<Result<std::uint64_t>> hash_file(std::filesystem::path file);

}  // namespace brask::patcher
