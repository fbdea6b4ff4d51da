#pragma once
// The few file operations of the updater in its own folder, without exceptions;
// errors are the system's texts ("No space left on device (os error 28)").
#include "common/result.hpp"
#include "common/unique_fd.hpp"

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace brask::self_update {

// A new file at `file`, open for writing, with `mode`: never one that exists, and
// never through a link.
Result<UniqueFd> create_file(const std::filesystem::path& file, mode_t mode);

// Writes all of `bytes`, going on after short writes and interruptions.
Status write_all(int fd, std::string_view bytes);

// The first `count` bytes of `file` (all of a shorter one).
Result<std::string> first_bytes(const std::filesystem::path& file, std::size_t count);

}  // namespace brask::self_update
