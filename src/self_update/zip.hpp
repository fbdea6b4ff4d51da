#pragma once
// Taking a program out of a ZIP archive held in memory.
#include "common/result.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brask::self_update {

// The content of the first file in `archive` (in the order of its central
// directory) that `wanted` accepts; nothing when none does. Stored and deflated
// entries are read, each checked against its CRC-32; encrypted ones are skipped.
// A damaged archive is an error.
Result<std::optional<std::string>> find_in_zip(std::string_view archive,
                                               const std::function<bool(std::string_view content)>& wanted);

}  // namespace brask::self_update
