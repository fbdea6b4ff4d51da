#pragma once
// Taking a program out of a ZIP archive on disk, read with libarchive, one block
// at a time: neither the archive nor an entry is ever held in memory whole.
#include "common/result.hpp"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace brask::self_update {

// The most one entry of an installer archive may unpack to: far above any real
// installer, and far below what would fill the disk of a player's machine.
inline constexpr std::uint64_t kMaxZipEntrySize = std::uint64_t{1} << 30;

// How much of an entry's beginning the choice of an entry sees.
inline constexpr std::size_t kEntryHeadSize = 64;

// Copies the first file of `archive` (in the order of its central directory)
// whose first kEntryHeadSize bytes (all of a shorter file) `wanted` accepts into
// the new file `destination`, created with `mode`, and answers whether there was
// one. Every entry up to that one is read to its end and checked against its
// CRC-32; encrypted ones are skipped. A damaged archive, or an entry that declares
// or unpacks to more than `max_entry_size`, is an error: an entry is refused by
// its declared size before anything of it is read, and while it is read as soon as
// it passes the bound, whatever it declared. On an error nothing is left at
// `destination`.
Result<bool> extract_from_zip(const std::filesystem::path& archive,
                              const std::function<bool(std::string_view head)>& wanted,
                              const std::filesystem::path& destination, mode_t mode,
                              std::uint64_t max_entry_size = kMaxZipEntrySize);

}  // namespace brask::self_update
