#pragma once
// The names in a folder that is open.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

namespace brask {

// The names of the entries of the open folder `folder`, "." and ".." left out;
// empty when it cannot be read. It reads through an open file of its own, so
// `folder` can be listed again. Blocking.
inline std::vector<std::string> entry_names(int folder) {
    std::vector<std::string> names;
    const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return names;
    DIR* entries = ::fdopendir(own);
    if (!entries) {
        ::close(own);
        return names;
    }
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(entries);
    return names;
}

}  // namespace brask
