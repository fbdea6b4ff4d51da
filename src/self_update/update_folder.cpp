#include "self_update/update_folder.hpp"

#include "common/entry_names.hpp"
#include "platform/process_spawn.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace brask::self_update {

namespace fs = std::filesystem;

namespace {

// mkdtemp makes the folder with this mode and puts six of these characters in
// place of its "XXXXXX".
constexpr mode_t kFolderMode = 0700;
constexpr std::string_view kUniqueSuffix = "XXXXXX";

Result<fs::path> root_of(const fs::path& temp_root) {
    if (!temp_root.empty()) return temp_root;
    std::error_code ec;
    fs::path root = fs::temp_directory_path(ec);
    if (ec) return fail(platform::os_error_text(ec.value()));
    return root;
}

UniqueFd open_folder(int at, const char* name) {
    return UniqueFd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Locks `folder` for this open file, without waiting; false when another holds it
// or the file system has no locks.
bool try_lock(int folder) { return ::flock(folder, LOCK_EX | LOCK_NB) == 0; }

// "<product>-<version>-XXXXXX", as UpdateFolder::create names a folder.
bool is_update_folder_name(std::string_view name, std::string_view product) {
    // At least one character of version between the product's "-" and the suffix's.
    if (name.size() < product.size() + 1 + 1 + 1 + kUniqueSuffix.size()) return false;
    if (!name.starts_with(product) || name[product.size()] != '-') return false;
    std::string_view suffix = name.substr(name.size() - kUniqueSuffix.size());
    return name[name.size() - kUniqueSuffix.size() - 1] == '-' &&
           std::ranges::all_of(suffix, [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

// Whether the open folder holds one entry, a plain file named as a download is.
bool holds_only_a_download(int folder) {
    const std::vector<std::string> names = entry_names(folder);
    if (names.size() != 1 || names[0] != UpdateFolder::kDownloadName) return false;
    struct stat info{};
    return ::fstatat(folder, UpdateFolder::kDownloadName.data(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode);
}

// Removes the folder `name` under the open folder `root` when it is one a killed
// download left.
bool remove_if_abandoned(int root, const std::string& name) {
    UniqueFd folder = open_folder(root, name.c_str());
    if (!folder) return false;  // a link, no folder, or not ours to read
    struct stat info{};
    if (::fstat(folder.get(), &info) != 0) return false;
    if (info.st_uid != ::geteuid() || (info.st_mode & 07777) != kFolderMode) return false;
    // A download under way holds its folder's lock; a killed one held it no longer.
    if (!try_lock(folder.get())) return false;
    if (!holds_only_a_download(folder.get())) return false;
    if (::unlinkat(folder.get(), UpdateFolder::kDownloadName.data(), 0) != 0) return false;
    return ::unlinkat(root, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace

Result<UpdateFolder> UpdateFolder::create(const fs::path& temp_root, std::string_view product,
                                          std::string_view version) {
    auto root = root_of(temp_root);
    if (!root) return fail(root.error());
    std::string name = std::string(product) + "-" + std::string(version);
    std::string folder = (*root / (name + "-" + std::string(kUniqueSuffix))).string();
    if (!::mkdtemp(folder.data())) return fail(platform::os_error_text(errno));
    UpdateFolder made(std::move(folder), std::move(name));
    made.lock_ = open_folder(AT_FDCWD, made.path_.c_str());
    if (!made.lock_) return fail(platform::os_error_text(errno));
    // Without locks (a file system that has none) no folder of ours is taken for
    // one that was left, since none can be locked by the clean-up either.
    try_lock(made.lock_.get());
    return made;
}

UpdateFolder::UpdateFolder(UpdateFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), name_(std::move(other.name_)), lock_(std::move(other.lock_)) {}

UpdateFolder& UpdateFolder::operator=(UpdateFolder&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
        name_ = std::move(other.name_);
        lock_ = std::move(other.lock_);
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

std::vector<fs::path> remove_abandoned_folders(const fs::path& temp_root, std::string_view product) {
    std::vector<fs::path> removed;
    auto root = root_of(temp_root);
    if (!root) return removed;
    UniqueFd root_folder(::open(root->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_folder) return removed;
    // The names first, the removals after: a folder is not changed while it is read.
    for (const std::string& name : entry_names(root_folder.get())) {
        if (is_update_folder_name(name, product) && remove_if_abandoned(root_folder.get(), name))
            removed.push_back(*root / name);
    }
    return removed;
}

}  // namespace brask::self_update
