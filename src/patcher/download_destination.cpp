#include "patcher/download_destination.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "patcher/os_error.hpp"

namespace brask::patcher {

namespace {

Result<UniqueFd> create_empty(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return fail("Failed to create: " + os_error_text(errno));
    return fd;
}

}  // namespace

Result<Destination> open_destination(const std::filesystem::path& path, std::uint64_t expected_size) {
    if (const auto parent = path.parent_path(); !parent.empty()) {
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        if (error) return fail("Failed to create directory: " + os_error_text(error));
    }

    Destination destination;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        const auto length = static_cast<std::uint64_t>(info.st_size);
        if (length > 0 && length < expected_size) {
            destination.file = UniqueFd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
            if (!destination.file) return fail("Failed to open for resume: " + os_error_text(errno));
            destination.resume_offset = length;
            return destination;
        }
    }
    auto created = create_empty(path);
    if (!created) return fail(created.error());
    destination.file = std::move(*created);
    return destination;
}

Status restart_destination(Destination& destination, const std::filesystem::path& path) {
    auto created = create_empty(path);
    if (!created) return fail(created.error());
    destination.file = std::move(*created);
    destination.resume_offset = 0;
    return {};
}

}  // namespace brask::patcher
