/*
 * Thin POSIX wrappers for the updater's own files, each turning a failed call's errno into the
 * system's error text.
 */
#include "self_update/file_io.hpp"

#include "platform/process_spawn.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace brask::self_update {

Result<UniqueFd> create_file(const std::filesystem::path& file, mode_t mode) {
    // O_EXCL fails when the path exists and O_NOFOLLOW when it is a symbolic link, so a file
    // placed there beforehand is never written through.
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) return fail(platform::os_error_text(errno));
    return fd;
}

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(platform::os_error_text(errno));
        }
        // A short write drops only what was written; the loop sends the rest.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Result<std::string> first_bytes(const std::filesystem::path& file, std::size_t count) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return fail(platform::os_error_text(errno));
    std::string bytes(count, '\0');
    std::size_t have = 0;
    while (have < count) {
        ssize_t got = ::read(fd.get(), bytes.data() + have, count - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(platform::os_error_text(errno));
        // End of file: a shorter file returns what it has, and the string is cut to that length
        // below.
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    bytes.resize(have);
    return bytes;
}

}  // namespace brask::self_update
