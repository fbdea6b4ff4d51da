/*
 * Turns a verified download into a runnable installer and hands over to it. make_installer_program
 * reads the first four bytes to tell an ELF file, which is renamed into place, from a ZIP archive,
 * whose first ELF entry is unpacked; either way the result gets owner-only mode. install_update
 * then builds the installer's arguments from the install mode, runs the before-exit hook, starts
 * the installer detached and ends through the setup's exit.
 */
#include "self_update/install.hpp"

#include "self_update/file_io.hpp"
#include "self_update/zip.hpp"
#include "log/log.hpp"
#include "platform/installer.hpp"
#include "platform/process_spawn.hpp"

#include <fmt/ranges.h>

#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace brask::self_update {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kElfMagic = "\x7f" "ELF";
constexpr std::string_view kZipMagic = "PK\x03\x04";

// Only the owner may run, read or change the installer.
constexpr mode_t kProgramMode = 0700;

bool is_elf(std::string_view bytes) { return bytes.starts_with(kElfMagic); }

Status own_program(const fs::path& program) {
    if (::chmod(program.c_str(), kProgramMode) != 0) return fail(platform::os_error_text(errno));
    return {};
}

}  // namespace

Status make_installer_program(const fs::path& downloaded, const fs::path& program) {
    // Four bytes cover both magic values; a shorter file matches neither and ends as
    // kInvalidInstaller.
    auto head = first_bytes(downloaded, kZipMagic.size());
    if (!head) return fail(head.error());
    if (is_elf(*head)) {
        if (::rename(downloaded.c_str(), program.c_str()) != 0) return fail(platform::os_error_text(errno));
        // rename keeps the 0600 mode the download was created with, so the execute bit is added
        // here.
        return own_program(program);
    }
    if (head->starts_with(kZipMagic)) {
        auto found = extract_from_zip(downloaded, is_elf, program, kProgramMode);
        if (!found) return fail(found.error());
        // An archive with no ELF entry falls through to kInvalidInstaller, and the archive is then
        // not removed.
        if (*found) {
            std::error_code ignored;
            fs::remove(downloaded, ignored);
            // The mode given at creation is cut by the umask.
            return own_program(program);
        }
    }
    return fail(std::string(kInvalidInstaller));
}

std::vector<std::string> installer_arguments(std::string_view install_mode, const std::vector<std::string>& launcher_args) {
    std::vector<std::string> args;
    if (install_mode == "quiet") {
        args = {"/S", "/R"};
    } else if (install_mode != "basicUi") {
        // Any mode besides quiet and basicUi, passive included, gets the passive flags; e.g. quiet
        // with launcher args {"--x"} gives /S /R /UPDATE /ARGS --x.
        args = {"/P", "/R"};
    }
    args.insert(args.end(), {"/UPDATE", "/ARGS"});
    args.insert(args.end(), launcher_args.begin(), launcher_args.end());
    return args;
}

Status install_update(const UpdaterSetup& setup, UpdateFolder folder) {
    const fs::path program = folder.program_file();
    if (Status made = make_installer_program(folder.download_file(), program); !made) return made;
    std::vector<std::string> args = installer_arguments(setup.install_mode, setup.launcher_args);

    log::debug(kUpdaterLog, "running on_before_exit hook");
    if (setup.before_exit) setup.before_exit();

    log::info(kUpdaterLog, "starting installer {} with arguments {}", program.string(), args);
    auto started = platform::start_detached(program, args);
    if (!started) {
        // The program goes on rather than ending with nothing to replace it.
        log::error(kUpdaterLog, "failed to start the installer: {}", started.error());
        return fail("failed to start the installer: " + started.error());
    }
    // Reached only after a successful start; every earlier return leaves the folder without
    // keep().
    folder.keep();
    if (setup.exit) setup.exit(0);
    return {};
}

}  // namespace brask::self_update
