#pragma once
// Turns a downloaded "<target>.zst" into the target file.
#include <cstdint>
#include <filesystem>

#include "common/result.hpp"
#include "patcher/hash_file.hpp"
#include "patcher/install_root.hpp"
#include "common/unique_fd.hpp"

namespace brask::patcher {

// The most a compressed variant of a `size`-byte file may hold: zstd's bound for
// one frame of that size, with room for further frame headers.
std::uint64_t compressed_size_limit(std::uint64_t size);

// Blocking: decodes every zstd frame of `compressed` in turn into `target`
// (created or emptied first), then removes `compressed`. Input that ends inside a
// frame, an empty file included, fails with "incomplete frame"; output that would
// pass `max_output` bytes stops with "output larger than the expected {} bytes",
// so no more than that is ever written. Both files are reached beneath their
// installation folder. `digest`, when given, ends holding the target's digest.
Status decompress_zst(const InstallPath& compressed, const InstallPath& target, std::uint64_t max_output,
                      RunningDigest* digest = nullptr);

// For tools outside any installation: both files in the target's folder, which
// stands in for it; no bound on the output.
Status decompress_zst(std::filesystem::path compressed, std::filesystem::path target);

// The decoding alone, between two open files: the decoded byte count, or the
// text after "Zstd decompress error: ".
Result<std::uint64_t> decode_zst(int in, int out, std::uint64_t max_output);

}  // namespace brask::patcher
