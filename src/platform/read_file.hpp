#pragma once
// Reading a whole small file without exceptions and without waiting on what
// stands at the name.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace brask::platform {

// The whole content of a regular file of at most `limit` bytes (a link to one is
// followed), or nothing when it cannot be opened or read: a folder, a FIFO or a
// device (never waited on), a file longer than `limit`, a /proc entry of a
// process that ended meanwhile, an I/O error. The length is found by reading, not
// from the file's recorded size, which /proc entries give as 0. Never throws (a
// std::ifstream read through a stream iterator throws on a read error).
std::optional<std::string> read_whole_file(const std::filesystem::path& file, std::size_t limit);

}  // namespace brask::platform
