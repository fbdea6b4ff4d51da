#pragma once
// The file a download writes into: a shorter piece already on disk is kept and
// appended to, anything else is written from its first byte.
#include <cstdint>
#include <filesystem>

#include "common/result.hpp"
#include "patcher/unique_fd.hpp"

namespace brask::patcher {

struct Destination {
    UniqueFd file;
    // The length kept on disk; 0 when the file was created or truncated.
    std::uint64_t resume_offset = 0;
};

// Blocking. Creates the parent folders, then opens `path` for appending when it
// holds more than 0 and fewer than `expected_size` bytes, else creates it empty.
Result<Destination> open_destination(const std::filesystem::path& path, std::uint64_t expected_size);

// Blocking. Drops a kept piece: the file is truncated and written from byte 0.
Status restart_destination(Destination& destination, const std::filesystem::path& path);

}  // namespace brask::patcher
