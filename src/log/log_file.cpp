/*
 * Implements a size-capped, append-only log file guarded by a mutex, plus a loop that writes a
 * whole buffer to a descriptor. open and append both go through reopen_locked, which creates or
 * recreates the file and reads its real size. From then on, size_ counts the bytes written, so
 * append can decide before each line whether the file must be deleted and begun anew. close
 * forgets the path, after which appends do nothing.
 */
#include "log/log_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace brask::log {

std::string os_error_text(int errno_value) {
    return fmt::format("{} (os error {})", std::generic_category().message(errno_value), errno_value);
}

Status write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            // An interrupted call wrote nothing, so it is retried with the same data.
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        // After a short write only the written prefix is dropped, and the loop writes the rest.
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

LogFile::~LogFile() { close_locked(); }

Status LogFile::open(std::filesystem::path path, std::uint64_t limit) {
    std::lock_guard lock(mutex_);
    close_locked();
    path_ = std::move(path);
    limit_ = limit;
    if (auto opened = reopen_locked(false); !opened) return opened;
    // For example, with limit 1,000,000, a leftover file of exactly 1,000,000 bytes is deleted and
    // recreated empty.
    if (size_ >= limit_) return reopen_locked(true);
    return {};
}

Status LogFile::append(std::string_view line) {
    std::lock_guard lock(mutex_);
    // An empty path means the file was closed, so the line is dropped without an error.
    if (path_.empty()) return {};
    // fd_ is -1 after an earlier open failed, so every line retries the open.
    if (fd_ < 0)
        if (auto opened = reopen_locked(false); !opened) return opened;
    // For example, size 999,950 plus a 60-byte line exceeds 1,000,000, so the file restarts; an
    // empty file takes any line whole.
    if (size_ != 0 && size_ + line.size() > limit_)
        if (auto renewed = reopen_locked(true); !renewed) return renewed;
    const Status written = write_all(fd_, line);
    if (!written) {
        // Part of the line may be in the file; take the size from the file again.
        struct stat info {};
        // If fstat fails, the old count is kept.
        if (::fstat(fd_, &info) == 0) size_ = static_cast<std::uint64_t>(info.st_size);
        return fail(fmt::format("cannot write to log file {}: {}", path_.string(), written.error()));
    }
    size_ += line.size();
    return {};
}

void LogFile::close() {
    std::lock_guard lock(mutex_);
    close_locked();
    path_.clear();
}

// Opens the file for appending and takes its size; with `begin_anew` the file is
// closed and deleted first. On failure the file stays closed, to be tried again.
Status LogFile::reopen_locked(bool begin_anew) {
    close_locked();
    // A file that is already gone counts as deleted.
    if (begin_anew && ::unlink(path_.c_str()) != 0 && errno != ENOENT)
        return fail(fmt::format("cannot delete full log file {}: {}", path_.string(), os_error_text(errno)));
    // O_APPEND keeps every write at the end of the file; mode 0644 applies only when the file is
    // created.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return fail(fmt::format("cannot open log file {}: {}", path_.string(), os_error_text(errno)));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(fmt::format("cannot read the size of log file {}: {}", path_.string(), os_error_text(error)));
    }
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(info.st_size);
    return {};
}

void LogFile::close_locked() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Resetting the size lets the next reopen take the file's real size.
    size_ = 0;
}

}  // namespace brask::log
