#include "patcher/run_bits.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "patcher/pieces.hpp"

namespace brask::patcher {

namespace {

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

bool starts_like_program(std::span<const char> head) {
    const std::string_view start(head.data(), head.size());
    return start.starts_with("\x7f" "ELF") || start.starts_with("#!");
}

mode_t mode_with_run_bits(mode_t mode, std::span<const char> head) {
    mode &= 07777;
    // A run bit for each read bit: whoever may read the program may run it.
    const mode_t readers = (mode & 0444) >> 2;
    // All of them already there: nothing to ask (the common case of a program).
    if ((mode & readers) == readers || !starts_like_program(head)) return mode;
    return mode | (readers & ~current_umask().value_or(0));
}

void grant_run_bits_if_program(int fd, mode_t mode, std::span<const char> head) {
    const mode_t wanted = mode_with_run_bits(mode, head);
    if (wanted == (mode & 07777)) return;
    // The mode belongs to the inode: another name of it, perhaps outside the
    // installation folder, would change as well.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_nlink != 1) return;
    ::fchmod(fd, wanted);
}

void grant_run_bits_if_program(const InstallRoot& root, const char* name) {
    auto fd = open_for_reading(root, name);
    if (!fd) return;
    struct stat info {};
    if (::fstat(fd->get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    char head[kProgramHeadSize] = {};
    ssize_t n;
    do {
        n = ::pread(fd->get(), head, sizeof head, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return;
    grant_run_bits_if_program(fd->get(), info.st_mode, std::span<const char>(head, static_cast<std::size_t>(n)));
}

bool copy_with_mode(const InstallRoot& root, std::string_view name, int fd, mode_t mode, std::uint64_t hash,
                    HashScratch& scratch) {
    const std::string fresh = fresh_name_for(name);
    auto copy = open_writable(root, fresh);
    // A piece that a killed run left there is begun anew.
    if (!copy || (copy->length != 0 && ::ftruncate(copy->fd.get(), 0) != 0)) return true;
    const Result<std::uint64_t> digest = copy_open_file(fd, copy->fd.get(), scratch);
    if (digest && *digest == hash && ::fchmod(copy->fd.get(), mode) == 0 && rename_beneath(root, fresh, name) == 0) {
        return true;
    }
    (void)remove_beneath(root, fresh);
    return !digest || *digest == hash;
}

}  // namespace brask::patcher
