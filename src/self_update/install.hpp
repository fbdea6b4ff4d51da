#pragma once
// Installing a verified update: the installer program is made from the verified
// download in the update's folder, started in the configured install mode, and
// the program ends.
#include "common/result.hpp"
#include "self_update/check.hpp"
#include "self_update/update_folder.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brask::self_update {

inline constexpr std::string_view kInvalidInstaller = "invalid updater binary format";

// Makes the installer program `program` out of the verified download `downloaded`:
// the download itself, renamed, when it is an ELF executable (as an AppImage is),
// or the first ELF executable in it, unpacked, when it is a ZIP archive (which is
// removed then). Only the owner may run, read or change the program (mode 0700).
// Anything else is kInvalidInstaller.
Status make_installer_program(const std::filesystem::path& downloaded, const std::filesystem::path& program);

// The installer's arguments: the install mode's flags (passive: "/P" "/R"; quiet:
// "/S" "/R"; basicUi: none), "/UPDATE", "/ARGS", then our own arguments.
std::vector<std::string> installer_arguments(std::string_view install_mode, const std::vector<std::string>& launcher_args);

// The whole installation, once the folder's download has been verified: makes the
// installer program, runs the clean-up hook, starts the installer and ends the
// program with status 0 through the setup's `exit`. When `exit` returns (tests),
// so does this; the folder then stays, since the installer runs from it. A failure
// before the start is an error: the folder is removed and the program goes on.
Status install_update(const UpdaterSetup& setup, UpdateFolder folder);

}  // namespace brask::self_update
