#pragma once
// Whether the local copy of one manifest entry must be fetched again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "patcher/hash_file.hpp"
#include "patcher/install_root.hpp"

namespace brask::patcher {

// What the check finds at a manifest name.
enum class LocalState : std::uint8_t {
    Current,    // a regular file with the manifest's length and digest, even one
                // that shares its inode with other names
    Stale,      // missing, no regular file, unreadable, another length or digest
    NotItsOwn,  // a link, or a file that shares its inode with another name and
                // holds other bytes: what stands there is another name's, so the
                // new bytes go into a file of their own that takes its place once
                // verified; nothing of it is resumed or written through
};

inline bool needs_update(LocalState state) { return state != LocalState::Current; }

// Blocking. The state of the entry `name` beneath `root` against its manifest
// `size` and `hash`. Every failure on the way counts as Stale; nothing is logged,
// and nothing waits: a pipe is never read. With `grant_run_bits`, a current file
// that starts like a program gets its run bits; one that shares its inode gets
// them on a copy of its own (see copy_with_mode). Reuses `scratch`; allocates
// nothing but for such a copy.
LocalState check_local_file(const InstallRoot& root, std::string_view name, std::uint64_t size, std::uint64_t hash,
                            HashScratch& scratch, bool grant_run_bits = false);

// How many files one check phase tests at once, from the number of logical
// processors: half of them, at least 2 and at most 6; 4 when the system gives none.
std::size_t check_concurrency();
std::size_t check_concurrency_for(unsigned logical_processors);

}  // namespace brask::patcher
