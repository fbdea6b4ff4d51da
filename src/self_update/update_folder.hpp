#pragma once
// The private folder of one update: its installer is downloaded into it, checked
// there, unpacked or renamed there and started from it. Made with mode 0700, so no
// other user can read or change what it holds; removed with all it holds when the
// value ends, unless the installer was started from it. While the value lives the
// folder is locked, so that it is told apart from one a killed program left.
//
//   remove_abandoned_folders(temp_root, "Brask");  // what killed downloads left
//   auto folder = UpdateFolder::create(temp_root, "Brask", "0.2.26");  // ".../Brask-0.2.26-Xa81Qz"
//   download into folder->download_file(), check it, make folder->program_file()
//   folder->keep();  // the started installer runs from it
#include "common/result.hpp"
#include "common/unique_fd.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brask::self_update {

class UpdateFolder {
public:
    // A new folder "<product>-<version>-XXXXXX" under `temp_root` (the system's
    // temporary folder when empty). The error is the system's text.
    static Result<UpdateFolder> create(const std::filesystem::path& temp_root, std::string_view product,
                                       std::string_view version);

    UpdateFolder(UpdateFolder&& other) noexcept;
    UpdateFolder& operator=(UpdateFolder&& other) noexcept;
    UpdateFolder(const UpdateFolder&) = delete;
    UpdateFolder& operator=(const UpdateFolder&) = delete;
    ~UpdateFolder();

    const std::filesystem::path& path() const { return path_; }
    // The installer's bytes as they arrive, until they are verified.
    std::filesystem::path download_file() const { return path_ / kDownloadName; }
    // The installer program that is started: "<product>-<version>.AppImage".
    std::filesystem::path program_file() const { return path_ / (name_ + ".AppImage"); }

    // The folder stays when the value ends.
    void keep() { path_.clear(); }

    static constexpr std::string_view kDownloadName = "download";

private:
    UpdateFolder(std::filesystem::path path, std::string name) : path_(std::move(path)), name_(std::move(name)) {}
    void remove();

    std::filesystem::path path_;  // empty: nothing to remove
    std::string name_;            // "<product>-<version>"
    UniqueFd lock_;               // the folder, locked for as long as it is in use
};

// Removes what downloads of `product`'s updates left under `temp_root` (the
// system's temporary folder when empty) when the program was killed: the folders
// named as UpdateFolder names them, of this user and mode 0700, that hold nothing
// but a download and are not in use. A folder from which an installer was started
// holds the installer, and stays; so does everything else. Links are never
// followed. Answers the folders removed. Blocks.
std::vector<std::filesystem::path> remove_abandoned_folders(const std::filesystem::path& temp_root,
                                                            std::string_view product);

}  // namespace brask::self_update
