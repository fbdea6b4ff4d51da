#include "patcher/install_root.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "patcher/os_error.hpp"

namespace brask::patcher {

namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// A rename elsewhere in the folder while a name is resolved makes openat2 answer
// EAGAIN; it is asked again a few times.
constexpr int kRaceRetries = 8;

FdResult from_fd(int fd) {
    if (fd < 0) return std::unexpected(errno);
    return UniqueFd(fd);
}

constexpr std::uint64_t kBeneath = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
// The same with no link followed at all: ELOOP where one is on the way.
constexpr std::uint64_t kBeneathWithoutLinks = kBeneath | RESOLVE_NO_SYMLINKS;

int openat2_beneath(int root_fd, const char* name, int flags, mode_t mode, std::uint64_t resolve = kBeneath) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = resolve;
    long fd = -1;
    for (int attempt = 0; attempt < kRaceRetries; ++attempt) {
        fd = ::syscall(SYS_openat2, root_fd, name, &how, sizeof how);
        if (fd >= 0 || (errno != EAGAIN && errno != EINTR)) break;
    }
    return static_cast<int>(fd);
}

bool is_link_at(int folder_fd, const char* name) {
    struct stat info {};
    return ::fstatat(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// Copies `part` into `out` with a terminating NUL; false when it does not fit.
bool copy_part(std::string_view part, char (&out)[PATH_MAX]) {
    if (part.size() >= sizeof out) return false;
    std::memcpy(out, part.data(), part.size());
    out[part.size()] = '\0';
    return true;
}

// A regular file that no other name shares: writing it changes this name only.
bool is_file_of_its_own(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_nlink == 1;
}

FdResult duplicate_root(const InstallRoot& root) {
    return from_fd(::openat(root.fd(), ".", kFolderFlags));
}

bool names_the_folder_itself(std::string_view name) {
    return name.empty() || name == ".";
}

// The real folder `component` in `above`, for writing: made where missing; a link
// there, wherever it leads, is removed (never what it points at) and a folder
// takes its place.
FdResult real_folder_at(int above, const char* component) {
    for (int round = 0; round < kRaceRetries; ++round) {
        UniqueFd folder(::openat(above, component, kFolderFlags | O_NOFOLLOW));
        if (folder) return folder;
        const int error = errno;
        if (error == ENOENT) {
            if (::mkdirat(above, component, 0777) != 0 && errno != EEXIST) return std::unexpected(errno);
        } else if ((error == ELOOP || error == ENOTDIR) && is_link_at(above, component)) {
            if (::unlinkat(above, component, 0) != 0 && errno != ENOENT) return std::unexpected(errno);
        } else {
            return std::unexpected(error);
        }
    }
    return std::unexpected(EEXIST);
}

// The folder `name` for writing, level by level from the root, every level a
// real folder (see real_folder_at). A ".." component fails with EXDEV.
FdResult real_folder_by_walk(const InstallRoot& root, std::string_view name) {
    FdResult above = duplicate_root(root);
    if (!above) return above;
    while (!name.empty()) {
        const auto slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::unexpected(EXDEV);
        char component[PATH_MAX];
        if (!copy_part(part, component)) return std::unexpected(ENAMETOOLONG);
        FdResult level = real_folder_at(above->get(), component);
        if (!level) return level;
        above = std::move(level);
    }
    return above;
}

// `name` opened with no link followed at all: ELOOP where the kernel finds one on
// the way or at the name, EXDEV from the walk used where openat2 is refused.
FdResult open_without_links(const InstallRoot& root, const char* name, int flags) {
    const int fd = openat2_beneath(root.fd(), name, flags, 0, kBeneathWithoutLinks);
    if (fd >= 0) return UniqueFd(fd);
    if (errno == ENOSYS || errno == EPERM) return open_beneath_by_walk(root.fd(), name, flags);
    return std::unexpected(errno);
}

// `name` reached with no link followed, neither on the way nor at the name:
// EXDEV where a link leads outside, ELOOP for every other link, one whose target
// is missing included (a dangling link at the name, a missing name beneath a
// folder link): the name is still not the file's own.
FdResult open_own(const InstallRoot& root, const char* name, int flags) {
    FdResult own = open_without_links(root, name, flags);
    if (own || own.error() != ELOOP) return own;
    // Tell a link that leads outside from one that stays inside; O_PATH opens
    // nothing that a real open would wake (a device, a pipe).
    FdResult through = open_beneath(root, name, O_PATH | O_CLOEXEC);
    return std::unexpected(!through && through.error() == EXDEV ? EXDEV : ELOOP);
}

// The folder `name` reached through real folders only.
FdResult open_real_folder(const InstallRoot& root, std::string_view name) {
    if (names_the_folder_itself(name)) return duplicate_root(root);
    char path[PATH_MAX];
    if (!copy_part(name, path)) return std::unexpected(ENAMETOOLONG);
    return open_own(root, path, kFolderFlags);
}

// Where an entry stands: the real folder above it and its last component.
struct Place {
    UniqueFd folder;
    char last[PATH_MAX];
};

// The place of `name`, reached through real folders only: a folder link on the
// way would make the name another's. With `make_real`, for writing, folders on
// the way are made real folders (see open_folder). A name that is a folder
// itself fails with EISDIR.
std::expected<Place, int> place_of(const InstallRoot& root, std::string_view name, bool make_real) {
    const SplitName split = split_name(name);
    FdResult parent = make_real ? open_folder(root, split.parent, true) : open_real_folder(root, split.parent);
    if (!parent) return std::unexpected(parent.error());
    if (split.last.empty() || split.last == "." || split.last == "..") return std::unexpected(EISDIR);
    Place place{std::move(*parent), {}};
    if (!copy_part(split.last, place.last)) return std::unexpected(ENAMETOOLONG);
    return place;
}

}  // namespace

Result<InstallRoot> InstallRoot::open(const std::filesystem::path& folder) {
    UniqueFd fd(::open(folder.c_str(), kFolderFlags));
    if (!fd) return fail(os_error_text(errno));
    return InstallRoot(std::move(fd), folder);
}

Result<InstallRoot> InstallRoot::open_creating(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail(os_error_text(error));
    return open(folder);
}

NativeName::NativeName(std::string_view name) : length_(name.size()) {
    if (name.empty()) {
        text_[0] = '.';
        text_[1] = '\0';
        length_ = 1;
        return;
    }
    if (!valid()) {
        text_[0] = '\0';
        return;
    }
    for (std::size_t i = 0; i < name.size(); ++i) text_[i] = name[i] == '\\' ? '/' : name[i];
    text_[name.size()] = '\0';
}

std::filesystem::path InstallPath::full() const { return folder / name; }

InstallPath InstallPath::with_suffix(std::string_view suffix) const {
    InstallPath other = *this;
    other.name += suffix;
    return other;
}

InstallPath install_path(const std::filesystem::path& folder, std::string_view name) {
    InstallPath path{folder, std::string(name)};
    for (char& c : path.name) {
        if (c == '\\') c = '/';
    }
    return path;
}

std::string beneath_error_text(int error, std::string_view name) {
    if (error == EXDEV) return std::string(name) + " leads outside the installation folder";
    return os_error_text(error);
}

SplitName split_name(std::string_view name) {
    const auto slash = name.rfind('/');
    if (slash == std::string_view::npos) return {{}, name};
    return {name.substr(0, slash), name.substr(slash + 1)};
}

FdResult open_beneath_by_walk(int root_fd, const char* name, int flags, mode_t mode) {
    std::string_view rest(name);
    UniqueFd folder(::openat(root_fd, ".", kFolderFlags));
    if (!folder) return std::unexpected(errno);
    for (;;) {
        while (rest.starts_with('/')) rest.remove_prefix(1);
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        char component[PATH_MAX];
        if (!copy_part(part.empty() ? std::string_view(".") : part, component)) return std::unexpected(ENAMETOOLONG);
        if (part == "..") return std::unexpected(EXDEV);
        const bool last = slash == std::string_view::npos || rest.substr(slash).find_first_not_of('/') == std::string_view::npos;
        if (last) {
            // A trailing "/" asks for a folder, as the system would.
            const int extra = slash == std::string_view::npos ? 0 : O_DIRECTORY;
            const int fd = ::openat(folder.get(), component, flags | extra | O_NOFOLLOW, mode);
            if (fd >= 0) return UniqueFd(fd);
            const int error = errno;
            if ((error == ELOOP || error == ENOTDIR) && is_link_at(folder.get(), component)) return std::unexpected(EXDEV);
            return std::unexpected(error);
        }
        UniqueFd next(::openat(folder.get(), component, kFolderFlags | O_NOFOLLOW));
        if (!next) {
            const int error = errno;
            if ((error == ELOOP || error == ENOTDIR) && is_link_at(folder.get(), component)) return std::unexpected(EXDEV);
            return std::unexpected(error);
        }
        folder = std::move(next);
        rest.remove_prefix(slash + 1);
    }
}

FdResult open_beneath(const InstallRoot& root, const char* name, int flags, mode_t mode) {
    const int fd = openat2_beneath(root.fd(), name, flags, mode);
    if (fd >= 0) return UniqueFd(fd);
    // ENOSYS: a kernel without openat2; EPERM: a sandbox that forbids it. The walk
    // then decides (a real EPERM comes back from it as well).
    if (errno == ENOSYS || errno == EPERM) return open_beneath_by_walk(root.fd(), name, flags, mode);
    return std::unexpected(errno);
}

FdResult open_for_reading(const InstallRoot& root, const char* name) {
    return open_own(root, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

FdResult open_folder(const InstallRoot& root, std::string_view name, bool create) {
    if (names_the_folder_itself(name)) return duplicate_root(root);
    char path[PATH_MAX];
    if (!copy_part(name, path)) return std::unexpected(ENAMETOOLONG);
    if (!create) return open_beneath(root, path, kFolderFlags);
    // One call where every level is a real folder, the common case; a missing
    // level or a link on the way is dealt with level by level, as it is where
    // openat2 is refused.
    FdResult folder = open_without_links(root, path, kFolderFlags);
    if (folder) return folder;
    const int error = folder.error();
    if (error != ENOENT && error != ELOOP && error != EXDEV) return folder;
    return real_folder_by_walk(root, name);
}

std::expected<WritableFile, WritableError> open_writable(const InstallRoot& root, std::string_view name) {
    const SplitName split = split_name(name);
    FdResult parent = open_folder(root, split.parent, true);
    if (!parent) return std::unexpected(WritableError{parent.error(), true});
    char last[PATH_MAX];
    if (!copy_part(split.last, last)) return std::unexpected(WritableError{ENAMETOOLONG});
    if (split.last.empty() || split.last == "." || split.last == "..") return std::unexpected(WritableError{EISDIR});

    constexpr int kAppend = O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
    // Each round removes one entry that is in the way; a racing writer gets a
    // few rounds before the name counts as taken.
    for (int round = 0; round < kRaceRetries; ++round) {
        struct stat info {};
        if (::fstatat(parent->get(), last, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return std::unexpected(WritableError{errno});
            UniqueFd fd(::openat(parent->get(), last, kAppend | O_CREAT | O_EXCL, 0666));
            if (fd) return WritableFile{std::move(fd), 0};
            if (errno == EEXIST) continue;
            return std::unexpected(WritableError{errno});
        }
        if (S_ISDIR(info.st_mode)) return std::unexpected(WritableError{EISDIR});
        if (is_file_of_its_own(info)) {
            UniqueFd fd(::openat(parent->get(), last, kAppend));
            if (!fd) {
                if (errno == ELOOP || errno == ENOENT) continue;  // replaced meanwhile
                return std::unexpected(WritableError{errno, false, static_cast<std::uint64_t>(info.st_size)});
            }
            // It may have gained a name since it was looked at: what was opened decides.
            if (::fstat(fd.get(), &info) != 0) return std::unexpected(WritableError{errno});
            if (is_file_of_its_own(info)) return WritableFile{std::move(fd), static_cast<std::uint64_t>(info.st_size)};
            continue;  // the next round removes it
        }
        // A link (wherever it leads), a file that shares its inode with another
        // name, a pipe, socket or device: the entry itself goes, never what it
        // points at or shares.
        if (::unlinkat(parent->get(), last, 0) != 0 && errno != ENOENT) return std::unexpected(WritableError{errno});
    }
    return std::unexpected(WritableError{EEXIST});
}

int rename_beneath(const InstallRoot& root, std::string_view from, std::string_view to) {
    auto source = place_of(root, from, false);
    if (!source) return source.error();
    auto target = place_of(root, to, true);
    if (!target) return target.error();
    if (::renameat(source->folder.get(), source->last, target->folder.get(), target->last) != 0) return errno;
    return 0;
}

int remove_beneath(const InstallRoot& root, std::string_view name) {
    auto place = place_of(root, name, false);
    if (!place) return place.error();
    if (::unlinkat(place->folder.get(), place->last, 0) != 0) return errno;
    return 0;
}

}  // namespace brask::patcher
