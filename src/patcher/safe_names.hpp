#pragma once
// The test every server-given file name passes before it is joined to the
// installation folder: nothing may point outside it.
#include <functional>
#include <string_view>
#include <vector>

#include "patcher/patch_file.hpp"

namespace brask::patcher {

// False for a name holding "..", starting with "/" or "\", holding ":" (a drive
// or stream on other systems) or holding a NUL byte (which would cut the name
// short at the system call). The empty name is safe.
bool is_safe_relative_path(std::string_view name);

// References to the manifest's entries with safe names, in manifest order; they
// live as long as the manifest.
using SafeEntries = std::vector<std::reference_wrapper<const PatchFile>>;
SafeEntries collect_safe_entries(const std::vector<PatchFile>& manifest);

}  // namespace brask::patcher
