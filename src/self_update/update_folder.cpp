#include "self_update/update_folder.hpp"

#include "platform/process_spawn.hpp"

#include <stdlib.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace brask::self_update {

namespace fs = std::filesystem;

Result<UpdateFolder> UpdateFolder::create(const fs::path& temp_root, std::string_view product,
                                          std::string_view version) {
    std::error_code ec;
    fs::path root = temp_root.empty() ? fs::temp_directory_path(ec) : temp_root;
    if (ec) return fail(platform::os_error_text(ec.value()));
    std::string name = std::string(product) + "-" + std::string(version);
    std::string folder = (root / (name + "-XXXXXX")).string();
    // mkdtemp makes the folder with mode 0700.
    if (!::mkdtemp(folder.data())) return fail(platform::os_error_text(errno));
    return UpdateFolder(std::move(folder), std::move(name));
}

UpdateFolder::UpdateFolder(UpdateFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), name_(std::move(other.name_)) {}

UpdateFolder& UpdateFolder::operator=(UpdateFolder&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
        name_ = std::move(other.name_);
    }
    return *this;
}

UpdateFolder::~UpdateFolder() { remove(); }

void UpdateFolder::remove() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    path_.clear();
}

}  // namespace brask::self_update
