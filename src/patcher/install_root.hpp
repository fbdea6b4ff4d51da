#pragma once
// Every file the patcher touches is reached beneath the installation folder's
// open descriptor. Nothing is read, written or removed through a symbolic link,
// whether it stays inside the folder or leads outside (an absolute target, one
// that climbs out with "..", a dangling link to outside). A file is written only
// where it is the name's own, in real folders (see open_writable): never through
// a link or into an inode that another name shares. The folder itself may be a
// link: that is the user's choice.
//
// Names are resolved with openat2(RESOLVE_BENEATH) in one call; where the kernel
// or a sandbox refuses it, a walk one component at a time follows no link at all.
//
//   auto root = InstallRoot::open(install_dir);
//   NativeName name("data\\maps\\town.bin");          // "data/maps/town.bin"
//   auto file = open_for_reading(*root, name.c_str());  // never blocks, never leaves
//   if (!file) text = beneath_error_text(file.error(), name.view());
//
// Failures are errno values; EXDEV means "leads outside the installation folder".
#include <limits.h>
#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/unique_fd.hpp"

namespace brask::patcher {

using FdResult = std::expected<UniqueFd, int>;

class InstallRoot {
public:
    // The folder as it is now; a link to a folder is followed. The error is the
    // system's text.
    static Result<InstallRoot> open(const std::filesystem::path& folder);
    // The same after creating the folder and its parents where missing.
    static Result<InstallRoot> open_creating(const std::filesystem::path& folder);

    int fd() const { return fd_.get(); }
    const std::filesystem::path& path() const { return path_; }

private:
    InstallRoot(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
    UniqueFd fd_;
    std::filesystem::path path_;
};

// A server-given name in the form the system takes, without allocating: "\" and
// "/" both become "/", the empty name is the folder itself ("."). A name too long
// for the system is not `valid()`; its operations fail with ENAMETOOLONG.
class NativeName {
public:
    explicit NativeName(std::string_view name);
    bool valid() const { return length_ <= kMaxLength; }
    const char* c_str() const { return text_; }
    std::string_view view() const { return {text_, valid() ? length_ : 0}; }

private:
    static constexpr std::size_t kMaxLength = PATH_MAX - 1;
    std::size_t length_ = 0;
    char text_[PATH_MAX];
};

// A name beneath an installation folder, kept apart from the folder so that every
// operation resolves it beneath the folder's descriptor. `name` uses "/".
struct InstallPath {
    std::filesystem::path folder;
    std::string name;

    // The full path, for log lines and texts only.
    std::filesystem::path full() const;
    std::string string() const { return full().string(); }
    // The same name with `suffix` added, e.g. ".zst".
    InstallPath with_suffix(std::string_view suffix) const;
};

// `name` as the manifest gives it ("/" or "\" between folders) beneath `folder`.
InstallPath install_path(const std::filesystem::path& folder, std::string_view name);

// "{name} leads outside the installation folder" for EXDEV, else the system's text.
std::string beneath_error_text(int error, std::string_view name);

// Opens `name` beneath the root with open(2) `flags` (and `mode` when creating).
FdResult open_beneath(const InstallRoot& root, const char* name, int flags, mode_t mode = 0);
// The walk used where the kernel lacks openat2: no link is followed at all, and a
// ".." component is refused, both with EXDEV. Exposed for tests.
FdResult open_beneath_by_walk(int root_fd, const char* name, int flags, mode_t mode = 0);

// For reading, without blocking: a pipe or device opens at once (its type is for
// the caller to test). A link at the name or on the way to it fails with ELOOP
// (EXDEV where it leads outside), also where what it points at is missing: what
// it reads is another name's file, one that the same run may change or remove,
// and writing the name replaces the link.
FdResult open_for_reading(const InstallRoot& root, const char* name);

// The folder `name` (the root itself for "" or "."), for use as a directory
// descriptor. Without `create`, links that stay inside are followed. With
// `create`, for writing, every level is made a real folder: a missing one is
// made, and a link on the way, wherever it leads, is removed (never what it
// points at) and a folder takes its place.
FdResult open_folder(const InstallRoot& root, std::string_view name, bool create);

// A regular file of its own at `name` open for appending, and its length, so that
// writing it changes no other name. A regular file that no other name shares is
// opened as it is; a link (inside the folder or out, dangling or not), a file
// with more than one link, a pipe, socket or device is removed (the name only,
// never what it points at or shares) and an empty file takes its place, as it
// does where nothing was. Parent folders are made real folders, as
// open_folder(…, true) does. A folder at `name` fails with EISDIR.
struct WritableFile {
    UniqueFd fd;
    std::uint64_t length = 0;
};
struct WritableError {
    int error = 0;
    bool in_parent = false;  // creating or reaching the parent folder failed
    // The length of a regular file found at `name` that could not be opened.
    std::optional<std::uint64_t> found_length;
};
std::expected<WritableFile, WritableError> open_writable(const InstallRoot& root, std::string_view name);

// Puts the file `from` at the name `to`, in one step: what stood at `to` (a link
// itself, never what it points at, or a name of a shared file) is replaced, and
// nothing reads a partial file there in between. `from` is reached through real
// folders only; the folders above `to` are made real folders, as open_writable
// makes them. The error is an errno value.
int rename_beneath(const InstallRoot& root, std::string_view from, std::string_view to);

// Removes the entry `name` itself (a link, not its target); a folder stays
// (EISDIR). Nothing is removed through a folder link on the way (ELOOP, or EXDEV
// where it leads outside): the name is not the file's own.
int remove_beneath(const InstallRoot& root, std::string_view name);

// The parent part and the last component of a "/"-separated name.
struct SplitName {
    std::string_view parent;  // empty for a name directly in the folder
    std::string_view last;
};
SplitName split_name(std::string_view name);

}  // namespace brask::patcher
