#include "patcher/download_destination.hpp"

#include <unistd.h>

#include <cerrno>

#include "patcher/os_error.hpp"

namespace brask::patcher {

namespace {

Status empty_file(int fd) {
    int result;
    do {
        result = ::ftruncate(fd, 0);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return fail("Failed to create: " + os_error_text(errno));
    return {};
}

bool resumable(std::uint64_t length, std::uint64_t expected_size) {
    return length > 0 && length < expected_size;
}

}  // namespace

Result<Destination> open_destination(const InstallRoot& root, std::string_view name, std::uint64_t expected_size) {
    auto opened = open_writable(root, name);
    if (!opened) {
        const WritableError& error = opened.error();
        if (error.in_parent) {
            return fail("Failed to create directory: " + beneath_error_text(error.error, split_name(name).parent));
        }
        if (error.found_length && resumable(*error.found_length, expected_size)) {
            return fail("Failed to open for resume: " + beneath_error_text(error.error, name));
        }
        return fail("Failed to create: " + beneath_error_text(error.error, name));
    }
    Destination destination{std::move(opened->fd), 0};
    if (resumable(opened->length, expected_size)) {
        destination.resume_offset = opened->length;
        return destination;
    }
    if (opened->length > 0) {
        if (auto emptied = empty_file(destination.file.get()); !emptied) return fail(emptied.error());
    }
    return destination;
}

Status restart_destination(Destination& destination) {
    if (auto emptied = empty_file(destination.file.get()); !emptied) return emptied;
    destination.resume_offset = 0;
    return {};
}

}  // namespace brask::patcher
