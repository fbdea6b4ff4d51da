#include "patcher/check_file.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "patcher/run_bits.hpp"

namespace brask::patcher {

LocalState check_local_file(const InstallRoot& root, std::string_view name, std::uint64_t size, std::uint64_t hash,
                            HashScratch& scratch, bool grant_run_bits) {
    const NativeName native(name);
    if (!native.valid() || !scratch.ready()) return LocalState::Stale;
    auto file = open_for_reading(root, native.c_str());
    if (!file) {
        const bool link = file.error() == ELOOP || file.error() == EXDEV;
        return link ? LocalState::NotItsOwn : LocalState::Stale;
    }
    struct stat info {};
    if (::fstat(file->get(), &info) != 0 || !S_ISREG(info.st_mode)) return LocalState::Stale;
    // Other names of a shared file keep what they hold: wrong bytes here are
    // replaced, never rewritten in place.
    const bool shared = info.st_nlink != 1;
    const LocalState wrong = shared ? LocalState::NotItsOwn : LocalState::Stale;
    if (static_cast<std::uint64_t>(info.st_size) != size) return wrong;
    char head[kProgramHeadSize];
    const auto digest = hash_open_file(file->get(), scratch, head);
    if (!digest || *digest != hash) return wrong;
    if (grant_run_bits) {
        const std::span<const char> start(head, std::min<std::uint64_t>(size, sizeof head));
        if (!shared) {
            grant_run_bits_if_program(file->get(), info.st_mode, start);
        } else if (const mode_t wanted = mode_with_run_bits(info.st_mode, start);
                   wanted != (info.st_mode & 07777) &&
                   !copy_with_mode(root, native.view(), file->get(), wanted, hash, scratch)) {
            return wrong;
        }
    }
    return LocalState::Current;
}

std::size_t check_concurrency_for(unsigned logical_processors) {
    if (logical_processors == 0) return 4;
    return std::clamp<std::size_t>(logical_processors / 2, 2, 6);
}

std::size_t check_concurrency() { return check_concurrency_for(std::thread::hardware_concurrency()); }

}  // namespace brask::patcher
