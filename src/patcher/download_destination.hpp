#pragma once
// The file a download writes into: a shorter piece already on disk is kept and
// appended to, anything else is written from its first byte. The file is reached
// beneath the installation folder, in real folders: a link there (wherever it
// leads), a file that shares its inode with another name, a pipe or a device is
// replaced by a regular file of its own and never written through or resumed; a
// folder link on the way gives way to a real folder.
#include <cstdint>
#include <string_view>

#include "common/result.hpp"
#include "patcher/install_root.hpp"
#include "common/unique_fd.hpp"

namespace brask::patcher {

struct Destination {
    UniqueFd file;  // open for appending
    // The length kept on disk; 0 when the file was created or truncated.
    std::uint64_t resume_offset = 0;
};

// Blocking. Creates the parent folders, then keeps `name` for appending when it
// holds more than 0 and fewer than `expected_size` bytes, else empties it.
// Errors: "Failed to create directory: {}", "Failed to open for resume: {}",
// "Failed to create: {}".
Result<Destination> open_destination(const InstallRoot& root, std::string_view name, std::uint64_t expected_size);

// Blocking. Drops a kept piece: the file is emptied and written from byte 0.
Status restart_destination(Destination& destination);

}  // namespace brask::patcher
