/*
 * Removes one installation file by opening its folder as a root and unlinking the name beneath it.
 * remove_file runs this on the blocking pool.
 */
#include "patcher/remove_file.hpp"

namespace brask::patcher {

Status remove_file_blocking(const InstallPath& file) {
    auto root = InstallRoot::open(file.folder);
    if (!root) return fail(root.error());
    if (const int error = remove_beneath(*root, file.name); error != 0) {
        // The error number becomes text that names the file.
        return fail(beneath_error_text(error, file.name));
    }
    return {};
}

runtime::Task<Status> remove_file(InstallPath file) {
    // The job borrows `file`: this frame outlives it.
    auto removed = co_await runtime::run_blocking([&file] { return remove_file_blocking(file); });
    co_return removed;
}

}  // namespace brask::patcher
