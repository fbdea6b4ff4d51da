#include "platform/replace_file.hpp"

#include "platform/process_spawn.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace brask::platform {
namespace {

namespace fs = std::filesystem;

// Tries with new random names while a file of the chosen name exists.
constexpr int kNameAttempts = 16;

std::unexpected<std::string> failure(std::string_view step, const fs::path& path, int error) {
    return fail(std::string(step) + " " + path.string() + ": " + os_error_text(error));
}

// ".settings.json.1f0c9a7b3e5d2486.tmp" beside "settings.json": hidden, and
// telling whose it is when a crash leaves it behind.
fs::path temporary_name(const fs::path& file, std::uint64_t random) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string suffix(16, '0');
    for (char& digit : suffix) {
        digit = kHex[random & 0xF];
        random >>= 4;
    }
    std::string name = ".";
    name += file.filename().string();
    name += '.';
    name += suffix;
    name += ".tmp";
    return file.parent_path() / name;
}

struct NewFile {
    fs::path path;
    int fd;
};

// Creates a file of a name no other file has; mode 0666 leaves the permissions
// to the umask, as for any created file.
Result<NewFile> create_beside(const fs::path& file) {
    std::random_device source;
    std::uniform_int_distribution<std::uint64_t> any;
    int error = EEXIST;
    for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
        fs::path path = temporary_name(file, any(source));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return NewFile{std::move(path), fd};
        error = errno;
    }
    return failure("cannot create a new file beside", file, error);
}

// Writes all of `content`; the error number of the write that failed otherwise.
std::optional<int> write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return std::nullopt;
}

// Writes, flushes and closes the new file.
Status fill(const NewFile& created, std::string_view content) {
    if (auto error = write_all(created.fd, content)) {
        ::close(created.fd);
        return failure("cannot write", created.path, *error);
    }
    if (::fsync(created.fd) != 0) {
        const int error = errno;
        ::close(created.fd);
        return failure("cannot flush", created.path, error);
    }
    // A close that reports an error may have lost written data (NFS).
    if (::close(created.fd) != 0) return failure("cannot close", created.path, errno);
    return {};
}

// Flushes the folder's entries, so that the rename itself survives a power loss.
// Best effort: by now the name holds the new content either way.
void flush_folder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

Status replace_file(const fs::path& file, std::string_view content) {
    auto created = create_beside(file);
    if (!created) return fail(std::move(created.error()));
    Status done = fill(*created, content);
    if (done && ::rename(created->path.c_str(), file.c_str()) != 0)
        done = failure("cannot rename the new file over", file, errno);
    if (!done) {
        ::unlink(created->path.c_str());
        return done;
    }
    flush_folder(file.parent_path());
    return {};
}

}  // namespace brask::platform
