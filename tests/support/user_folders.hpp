#pragma once
// Private home, runtime, data and config folders for a started program, so that
// runs share neither settings, logs, page storage nor the single-instance socket.
#include <filesystem>
#include <map>
#include <string>

namespace brask::testing {

// Creates home/, runtime/ (the owner's alone), data/ and config/ under `root`;
// the variables that point a program at them (HOME, XDG_RUNTIME_DIR,
// XDG_DATA_HOME, XDG_CONFIG_HOME).
std::map<std::string, std::string> private_user_folders(const std::filesystem::path& root);

}  // namespace brask::testing
