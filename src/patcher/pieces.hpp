#pragma once
// Pieces: files that a run writes beside the game's own and that take a name's
// place only once verified (the new bytes of a link or shared file, with their
// compressed form, and a program's copy with its run bits). A name has one
// piece, in the installation folder's top level, named after it: a run that is
// killed leaves at most that piece, which the next run that writes the name anew
// takes up again (its digest is checked before it takes the name's place); a
// name that is installed removes its own, and a run that succeeds removes every
// piece left.
#include <string>
#include <string_view>
#include <vector>

#include "patcher/install_root.hpp"
#include "patcher/safe_names.hpp"

namespace brask::patcher {

// The piece of the manifest name `name` ("/" between folders):
// ".brask-<16 hex digits>.new", in the top level of the installation folder, so
// that links on the way to the name stand until the piece takes its place. Its
// compressed variant is the same name followed by ".zst".
std::string fresh_name_for(std::string_view name);

// Blocking. The pieces in the top level of the installation folder.
std::vector<std::string> pieces_in(const InstallRoot& root);

// Blocking. Removes every piece in the top level of the installation folder,
// a file whose name the manifest `entries` lists excepted; failures are ignored.
void remove_pieces(const InstallRoot& root, const SafeEntries& entries);

}  // namespace brask::patcher
