#include "patcher/remove_file.hpp"

namespace brask::patcher {

Status remove_file_blocking(const InstallPath& file) {
    auto root = InstallRoot::open(file.folder);
    if (!root) return fail(root.error());
    if (const int error = remove_beneath(*root, file.name); error != 0) {
        return fail(beneath_error_text(error, file.name));
    }
    return {};
}

runtime::Task<Status> remove_file(InstallPath file) {
    // The job borrows `file`: this frame outlives it.
    auto removed = co_await runtime::run_blocking([&file] { return remove_file_blocking(file); });
    co_return removed;
}

runtime::Task<Status> remove_file(std::filesystem::path file) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    auto removal = remove_file(InstallPath{folder, file.filename().string()});
    co_return co_await std::move(removal);
}

}  // namespace brask::patcher
