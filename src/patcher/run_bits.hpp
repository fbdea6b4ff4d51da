#pragma once
// Game files carry no file modes: a file whose content starts like a program (the
// ELF magic or "#!") gets its run bits, so the game starts after a patch, and also
// when a verified copy lost them (restored from a backup, copied by hand). A run
// bit goes only where its read bit is, and only as far as the process umask
// allows: 0640 becomes 0750 under umask 022. A file that shares its inode with
// another name keeps its mode. Best effort: failures are ignored.
#include <sys/types.h>

#include <span>

#include "patcher/install_root.hpp"

namespace brask::patcher {

// How many first bytes tell whether a file is a program.
inline constexpr std::size_t kProgramHeadSize = 4;

bool starts_like_program(std::span<const char> head);

// `fd` is an open regular file whose mode is `mode` and whose content begins with
// `head`; a program without its run bits gets them.
void grant_run_bits_if_program(int fd, mode_t mode, std::span<const char> head);

// The same for a file beneath an installation folder, read for its first bytes.
void grant_run_bits_if_program(const InstallRoot& root, const char* name);

}  // namespace brask::patcher
