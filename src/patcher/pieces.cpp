#include "patcher/pieces.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <xxhash.h>

namespace brask::patcher {

namespace {

constexpr std::string_view kPrefix = ".brask-";
constexpr std::string_view kSuffix = ".new";
constexpr std::string_view kVariantSuffix = ".zst";
constexpr std::size_t kTagLength = 16;

// ".brask-<16 hex digits>.new", alone or followed by ".zst".
bool is_piece_name(std::string_view entry) {
    if (!entry.starts_with(kPrefix)) return false;
    entry.remove_prefix(kPrefix.size());
    if (entry.ends_with(kVariantSuffix)) entry.remove_suffix(kVariantSuffix.size());
    if (entry.size() != kTagLength + kSuffix.size() || !entry.ends_with(kSuffix)) return false;
    return std::all_of(entry.begin(), entry.begin() + kTagLength,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string fresh_name_for(std::string_view name) {
    return fmt::format("{}{:016x}{}", kPrefix, XXH3_64bits(name.data(), name.size()), kSuffix);
}

std::vector<std::string> pieces_in(const InstallRoot& root) {
    std::vector<std::string> pieces;
    const int fd = ::openat(root.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return pieces;
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) {
        ::close(fd);
        return pieces;
    }
    while (const dirent* entry = ::readdir(folder)) {
        if (is_piece_name(entry->d_name)) pieces.emplace_back(entry->d_name);
    }
    ::closedir(folder);
    return pieces;
}

void remove_pieces(const InstallRoot& root, const SafeEntries& entries) {
    // A manifest could name a file like a piece: that one is a game file.
    NameSet listed;
    for (const PatchFile& entry : entries) {
        if (entry.file_name.find(kPrefix) != std::string::npos) listed.insert(entry.file_name);
    }
    for (const std::string& piece : pieces_in(root)) {
        if (!listed.contains(piece)) (void)::unlinkat(root.fd(), piece.c_str(), 0);
    }
}

}  // namespace brask::patcher
