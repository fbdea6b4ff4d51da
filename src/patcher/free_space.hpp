#pragma once
// Free room for the current user on the volume that holds a folder.
#include <cstdint>
#include <filesystem>

#include "common/result.hpp"

namespace brask::patcher {

// Bytes available to unprivileged writers on the file system of `folder`. A
// folder that does not exist yet is measured at its nearest existing parent,
// which is where it will be created. The error is the system's text.
Result<std::uint64_t> free_space(const std::filesystem::path& folder);

}  // namespace brask::patcher
