#pragma once
// Game files carry no file modes: a file whose content starts like a program (the
// ELF magic or "#!") gets its run bits, so the game starts after a patch, and also
// when a verified copy lost them (restored from a backup, copied by hand). A run
// bit goes only where its read bit is, and only as far as the process umask
// allows: 0640 becomes 0750 under umask 022. The mode belongs to the inode, so a
// file that shares its inode with another name keeps its mode: a verified
// program among them gets a copy of its own instead. Best effort: failures are
// ignored.
#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "patcher/hash_file.hpp"
#include "patcher/install_root.hpp"

namespace brask::patcher {

// How many first bytes tell whether a file is a program.
inline constexpr std::size_t kProgramHeadSize = 4;

bool starts_like_program(std::span<const char> head);

// The mode a file of mode `mode` whose content begins with `head` should have:
// `mode` itself unless it is a program that lacks run bits.
mode_t mode_with_run_bits(mode_t mode, std::span<const char> head);

// `fd` is an open regular file whose mode is `mode` and whose content begins with
// `head`; a program without its run bits gets them.
void grant_run_bits_if_program(int fd, mode_t mode, std::span<const char> head);

// The same for a file beneath an installation folder, read for its first bytes.
void grant_run_bits_if_program(const InstallRoot& root, const char* name);

// For a verified program `name`, open as `fd`, whose inode other names share:
// its bytes are copied into the name's piece (see fresh_name_for), which takes
// the mode `mode` and then the name; the other names keep their bytes and their
// mode. The copy is hashed as it is written: false when its digest is no longer
// `hash` (another name changed the bytes meanwhile). Any other failure leaves
// the name as it was. Blocking.
bool copy_with_mode(const InstallRoot& root, std::string_view name, int fd, mode_t mode, std::uint64_t hash,
                    HashScratch& scratch);

}  // namespace brask::patcher
