#pragma once
// A fresh folder under the system's temporary folder, removed with its content
// when the value goes away.
//
//   brask::testing::TempDir dir;
//   write_file(dir / "a/b.txt", "hello");   // creates the folders
#include <filesystem>
#include <string>
#include <string_view>

namespace brask::testing {

class TempDir {
public:
    explicit TempDir(std::string_view prefix = "brask-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes `content` to `file`, creating its folders; replaces an existing file.
void write_file(const std::filesystem::path& file, std::string_view content);
// The whole content of `file` ("" when it cannot be read).
std::string read_file(const std::filesystem::path& file);

}  // namespace brask::testing
