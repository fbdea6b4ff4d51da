/*
 * Measures free room with statvfs, stepping up from the folder to its nearest existing ancestor.
 */
#include "patcher/free_space.hpp"

#include <sys/statvfs.h>

#include <cerrno>
#include <system_error>

#include "patcher/os_error.hpp"

namespace brask::patcher {

Result<std::uint64_t> free_space(const std::filesystem::path& folder) {
    std::filesystem::path probe = folder.empty() ? std::filesystem::path(".") : folder;
    std::error_code error;
    // A missing "a/b" becomes "a", then the empty parent, which is taken as "."; a root ends the
    // walk.
    while (!std::filesystem::exists(probe, error) && probe.has_relative_path() && probe != probe.parent_path()) {
        probe = probe.parent_path();
        if (probe.empty()) probe = ".";
    }
    struct statvfs info {};
    if (::statvfs(probe.c_str(), &info) != 0) return fail(os_error_text(errno));
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize.
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

}  // namespace brask::patcher
