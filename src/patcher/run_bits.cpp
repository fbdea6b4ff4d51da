#include "patcher/run_bits.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "patcher/unique_fd.hpp"

namespace brask::patcher {

namespace {

bool starts_like_program(int fd) {
    char head[4] = {};
    ssize_t n;
    do {
        n = ::pread(fd, head, sizeof head, 0);
    } while (n < 0 && errno == EINTR);
    const std::string_view start(head, n > 0 ? static_cast<std::size_t>(n) : 0);
    return start.starts_with("\x7f" "ELF") || start.starts_with("#!");
}

// The umask, read without changing it (changing it would race other threads).
std::optional<mode_t> current_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Umask:")) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return std::nullopt;
}

}  // namespace

void grant_run_bits_if_program(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd || !starts_like_program(fd.get())) return;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    const mode_t mode = info.st_mode & 07777;
    // Without a readable umask, run bits go where read bits are.
    const mode_t run_bits = current_umask().transform([](mode_t mask) -> mode_t { return 0111 & ~mask; })
                                .value_or((mode & 0444) >> 2);
    if ((mode | run_bits) != mode) ::fchmod(fd.get(), mode | run_bits);
}

}  // namespace brask::patcher
