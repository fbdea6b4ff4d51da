#pragma once
// Whether the local copy of one manifest entry must be fetched again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "patcher/hash_file.hpp"
#include "patcher/install_root.hpp"

namespace brask::patcher {

// Blocking. True when the entry `name` beneath `root` is missing, is no regular
// file (a pipe, a device, a folder), is a link that leads outside the folder, has
// another length or another XXH3-64 digest. Every failure on the way also answers
// true; nothing is logged, and nothing waits: a pipe is never read. With
// `grant_run_bits`, a file that passes and starts like a program gets its run
// bits. Reuses `scratch`; allocates nothing.
bool needs_update(const InstallRoot& root, std::string_view name, std::uint64_t size, std::uint64_t hash,
                  HashScratch& scratch, bool grant_run_bits = false);

// How many files one check phase tests at once, from the number of logical
// processors: half of them, at least 2 and at most 6; 4 when the system gives none.
std::size_t check_concurrency();
std::size_t check_concurrency_for(unsigned logical_processors);

}  // namespace brask::patcher
