#include "platform/read_file.hpp"

#include "common/unique_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace brask::platform {
namespace {

bool is_regular_file(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::optional<std::string> read_whole_file(const std::filesystem::path& file, std::size_t limit) {
    // O_NONBLOCK: opening a FIFO with no writer returns at once instead of
    // waiting; reads of a regular file ignore it. O_NOCTTY: a terminal at the
    // name never becomes this process's controlling terminal.
    const UniqueFd opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!opened || !is_regular_file(opened.get())) return std::nullopt;

    // One byte more than the limit is asked for, so that a longer file shows.
    std::string content;
    char buffer[8192];
    for (;;) {
        const std::size_t room = limit - content.size();
        const std::size_t wanted = room < sizeof buffer ? room + 1 : sizeof buffer;
        const ssize_t got = ::read(opened.get(), buffer, wanted);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return content;
        content.append(buffer, static_cast<std::size_t>(got));
        if (content.size() > limit) return std::nullopt;
    }
}

}  // namespace brask::platform
