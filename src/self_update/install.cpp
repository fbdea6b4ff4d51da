#include "self_update/install.hpp"

#include "self_update/zip.hpp"
#include "log/log.hpp"
#include "platform/installer.hpp"
#include "platform/process_spawn.hpp"

#include <fmt/ranges.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace brask::self_update {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kElfMagic = "\x7f" "ELF";
constexpr std::string_view kZipMagic = "PK\x03\x04";

bool is_elf(std::string_view bytes) { return bytes.starts_with(kElfMagic); }

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(platform::os_error_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Status write_file(const fs::path& file, std::string_view bytes) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    if (fd < 0) return fail(platform::os_error_text(errno));
    Status written = write_all(fd, bytes);
    if (::close(fd) != 0 && written) written = fail(platform::os_error_text(errno));
    return written;
}

}  // namespace

Result<std::string> installer_program(std::string bytes) {
    if (is_elf(bytes)) return bytes;
    if (bytes.starts_with(kZipMagic)) {
        auto program = find_in_zip(bytes, is_elf);
        if (!program) return fail(program.error());
        if (*program) return std::move(**program);
    }
    return fail(std::string(kInvalidInstaller));
}

std::vector<std::string> installer_arguments(std::string_view install_mode, const std::vector<std::string>& launcher_args) {
    std::vector<std::string> args;
    if (install_mode == "quiet") {
        args = {"/S", "/R"};
    } else if (install_mode != "basicUi") {
        args = {"/P", "/R"};
    }
    args.insert(args.end(), {"/UPDATE", "/ARGS"});
    args.insert(args.end(), launcher_args.begin(), launcher_args.end());
    return args;
}

Result<fs::path> write_installer(std::string_view program, const fs::path& temp_root, std::string_view product,
                                 std::string_view version) {
    std::error_code ec;
    fs::path root = temp_root.empty() ? fs::temp_directory_path(ec) : temp_root;
    if (ec) return fail(platform::os_error_text(ec.value()));
    std::string name = std::string(product) + "-" + std::string(version);
    std::string folder_template = (root / (name + "-XXXXXX")).string();
    if (!::mkdtemp(folder_template.data())) return fail(platform::os_error_text(errno));

    fs::path folder = folder_template;
    fs::path file = folder / (name + ".AppImage");
    if (Status written = write_file(file, program); !written) {
        fs::remove_all(folder, ec);
        return fail(written.error());
    }
    return file;
}

Status install_update(const UpdaterSetup& setup, const Update& update, std::string bytes) {
    auto program = installer_program(std::move(bytes));
    if (!program) return fail(program.error());
    auto file = write_installer(*program, setup.temp_root, setup.product_name, update.version);
    if (!file) return fail(file.error());
    std::vector<std::string> args = installer_arguments(setup.install_mode, setup.launcher_args);

    log::debug(kUpdaterLog, "running on_before_exit hook");
    if (setup.before_exit) setup.before_exit();

    log::info(kUpdaterLog, "starting installer {} with arguments {}", file->string(), args);
    auto started = platform::start_detached(*file, args);
    if (!started) {
        // The program goes on rather than ending with nothing to replace it.
        log::error(kUpdaterLog, "failed to start the installer: {}", started.error());
        std::error_code ec;
        fs::remove_all(file->parent_path(), ec);
        return fail("failed to start the installer: " + started.error());
    }
    if (setup.exit) setup.exit(0);
    return {};
}

}  // namespace brask::self_update
