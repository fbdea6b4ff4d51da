#include "patcher/remove_file.hpp"

#include <unistd.h>

#include <cerrno>

#include "patcher/os_error.hpp"

namespace brask::patcher {

Status remove_file_blocking(const std::filesystem::path& file) {
    if (::unlink(file.c_str()) != 0) return fail(os_error_text(errno));
    return {};
}

runtime::Task<Status> remove_file(std::filesystem::path file) {
    // The job borrows `file`: this frame outlives it.
    auto removed = co_await runtime::run_blocking([&file] { return remove_file_blocking(file); });
    co_return removed;
}

}  // namespace brask::patcher
