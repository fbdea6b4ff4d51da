#pragma once
// One log file: kept open for appending, with its size counted by the bytes written.
// A line that would take a non-empty file past the limit deletes the file first and
// begins it anew; a single over-long line still goes whole into an empty file.
#include "common/result.hpp"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace brask::log {

inline constexpr std::uint64_t kLogSizeLimit = 1'000'000;

class LogFile {
public:
    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile();

    // Opens `path` for appending, creating it; a file already at `limit` bytes or
    // more is deleted and begun anew. Replaces any file opened before.
    Status open(std::filesystem::path path, std::uint64_t limit = kLogSizeLimit);

    // Appends one line (line feed included) under the file's lock. A closed file is
    // reopened first. The error text names the file and the system's reason.
    Status append(std::string_view line);

    // Closes the file and forgets its path: later lines go nowhere.
    void close();

private:
    Status reopen_locked(bool begin_anew);
    void close_locked();

    std::mutex mutex_;
    std::filesystem::path path_;
    std::uint64_t limit_ = kLogSizeLimit;
    std::uint64_t size_ = 0;
    int fd_ = -1;
};

// Writes all of `data` to `fd`, going on after short writes and interruptions.
// The error is the system's message followed by its code.
Status write_all(int fd, std::string_view data);

// "<message> (os error <code>)"
std::string os_error_text(int errno_value);

}  // namespace brask::log
