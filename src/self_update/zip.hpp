#pragma once
// Taking a program out of a ZIP archive held in memory, read with libarchive.
#include "common/result.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brask::self_update {

// The most one entry of an installer archive may unpack to: far above any real
// installer, and far below what would exhaust the memory of a player's machine.
inline constexpr std::uint64_t kMaxZipEntrySize = std::uint64_t{1} << 30;

// The content of the first file in `archive` (in the order of its central
// directory) that `wanted` accepts; nothing when none does. Every entry read is
// checked against its CRC-32; encrypted ones are skipped. A damaged archive, or an
// entry that declares or unpacks to more than `max_entry_size`, is an error; an
// entry is refused by its declared size before anything of it is read, and while
// it is read as soon as it passes the bound, whatever it declared.
Result<std::optional<std::string>> find_in_zip(std::string_view archive,
                                               const std::function<bool(std::string_view content)>& wanted,
                                               std::uint64_t max_entry_size = kMaxZipEntrySize);

}  // namespace brask::self_update
