#pragma once
// Replacing a small file whole or not at all.
#include "common/result.hpp"

#include <filesystem>
#include <string_view>

namespace brask::platform {

// Puts `content` at `file` in one step: the content goes to a new file of a
// unique name in the same folder, is flushed to the disk, and that file is then
// renamed over the name. A crash or a failure at any point leaves at the name
// either what stood there before or the whole new content, and a failure removes
// the new file. The new file is made like any created file (0666 under the
// process's umask, the folder's default ACL applying); whatever stood at the
// name, a link included, is replaced rather than written through. The error
// names the step that failed.
Status replace_file(const std::filesystem::path& file, std::string_view content);

}  // namespace brask::platform
