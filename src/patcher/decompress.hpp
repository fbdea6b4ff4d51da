#pragma once
// Turns a downloaded "<target>.zst" into the target file.
#include <filesystem>

#include "common/result.hpp"

namespace brask::patcher {

// Blocking: decodes every zstd frame of `compressed` in turn into `target`
// (created or truncated first), then removes `compressed`. Input that ends
// inside a frame, an empty file included, fails with "incomplete frame".
Status decompress_zst(std::filesystem::path compressed, std::filesystem::path target);

}  // namespace brask::patcher
