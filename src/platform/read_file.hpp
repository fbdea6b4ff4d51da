#pragma once
// Reading a whole file without exceptions.
#include <filesystem>
#include <optional>
#include <string>

namespace brask::platform {

// The whole content of a file, or nothing when it cannot be opened or read: a
// folder, a /proc entry of a process that ended meanwhile, an I/O error. Never
// throws (a std::ifstream read through a stream iterator throws on a read error).
std::optional<std::string> read_whole_file(const std::filesystem::path& file);

}  // namespace brask::platform
