#pragma once
// Game files carry no file modes: a written file whose content starts like a
// program (the ELF magic or "#!") gets its run bits, so the game starts after
// a patch. The bits follow the process umask. Best effort: failures are ignored.
#include <filesystem>

namespace brask::patcher {

void grant_run_bits_if_program(const std::filesystem::path& file);

}  // namespace brask::patcher
