#pragma once
// Installing a verified update: the installer is written to a folder of its own,
// started in the configured install mode, and the program ends.
#include "common/result.hpp"
#include "self_update/check.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brask::self_update {

inline constexpr std::string_view kInvalidInstaller = "invalid updater binary format";

// The installer program within the downloaded bytes: the bytes themselves when
// they are an ELF executable (as an AppImage is), or the first ELF executable in
// them when they are a ZIP archive.
Result<std::string> installer_program(std::string bytes);

// The installer's arguments: the install mode's flags (passive: "/P" "/R"; quiet:
// "/S" "/R"; basicUi: none), "/UPDATE", "/ARGS", then our own arguments.
std::vector<std::string> installer_arguments(std::string_view install_mode, const std::vector<std::string>& launcher_args);

// Writes `program` with its run bits into a new folder "<product>-<version>-XXXXXX"
// under `temp_root` and answers the file's path; on failure nothing is left.
Result<std::filesystem::path> write_installer(std::string_view program, const std::filesystem::path& temp_root,
                                              std::string_view product, std::string_view version);

// The whole installation: writes the installer, runs the clean-up hook, starts the
// installer and ends the program with status 0 through the setup's `exit`. When
// `exit` returns (tests), so does this; a failure before the start is an error and
// the program goes on.
Status install_update(const UpdaterSetup& setup, const Update& update, std::string bytes);

}  // namespace brask::self_update
