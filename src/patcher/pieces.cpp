/*
 * Names, lists and deletes the pieces a patch run leaves in the top level of the installation
 * folder. A piece's name is built from the 64-bit XXH3 digest of the manifest name, so one name
 * always maps to the same piece. pieces_in keeps only top-level entries that match that exact
 * pattern. remove_pieces deletes those matches, except names the manifest itself lists.
 */
#include "patcher/pieces.hpp"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <xxhash.h>

#include "common/entry_names.hpp"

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
    // After the prefix and an optional ".zst" are stripped, exactly 20 characters must remain,
    // ending in ".new". For example, ".brask-00ff00ff00ff00ff.new.zst" leaves
    // "00ff00ff00ff00ff.new".
    if (entry.size() != kTagLength + kSuffix.size() || !entry.ends_with(kSuffix)) return false;
    // Only lowercase hex passes, matching what fresh_name_for writes, so a game file with
    // uppercase digits is never taken for a piece.
    return std::all_of(entry.begin(), entry.begin() + kTagLength,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string fresh_name_for(std::string_view name) {
    // The 016x format zero-pads the digest, so a digest of 0x1f gives "000000000000001f" and every
    // piece name has the same length.
    return fmt::format("{}{:016x}{}", kPrefix, XXH3_64bits(name.data(), name.size()), kSuffix);
}

std::vector<std::string> pieces_in(const InstallRoot& root) {
    std::vector<std::string> pieces = entry_names(root.fd());
    std::erase_if(pieces, [](const std::string& entry) { return !is_piece_name(entry); });
    return pieces;
}

void remove_pieces(const InstallRoot& root, const SafeEntries& entries) {
    // A manifest could name a file like a piece: that one is a game file.
    NameSet listed;
    for (const PatchFile& entry : entries) {
        // Only a name that holds the prefix can match a piece, so the set stays small.
        if (entry.file_name.find(kPrefix) != std::string::npos) listed.insert(entry.file_name);
    }
    for (const std::string& piece : pieces_in(root)) {
        // A flag of 0 unlinks a file or link, never a folder; the result is discarded.
        if (!listed.contains(piece)) (void)::unlinkat(root.fd(), piece.c_str(), 0);
    }
}

}  // namespace brask::patcher
