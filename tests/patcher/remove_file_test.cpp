// Removing a file never takes a folder with it, nor anything through a link.
#include <gtest/gtest.h>

#include "patcher/remove_file.hpp"
#include "support/temp_dir.hpp"

namespace brask::patcher {
namespace {

using brask::testing::TempDir;
using brask::testing::write_file;
namespace fs = std::filesystem;

TEST(RemoveFile, FilesGoFoldersStay) {
    TempDir dir;
    write_file(dir / "a.bin", "a");
    write_file(dir / "maps/town.bin", "town");

    // remove_file gives a task; block_on waits for it, and success is an empty Status.
    EXPECT_EQ(runtime::block_on(remove_file(install_path(dir.path(), "a.bin"))), Status{});
    EXPECT_FALSE(fs::exists(dir / "a.bin"));

    auto folder = runtime::block_on(remove_file(install_path(dir.path(), "maps")));
    ASSERT_FALSE(folder);
    // A folder is refused with the EISDIR text, and its contents are still there afterwards.
    EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
    EXPECT_TRUE(fs::exists(dir / "maps/town.bin"));

    auto missing = runtime::block_on(remove_file(install_path(dir.path(), "missing.bin")));
    ASSERT_FALSE(missing);
    // A missing name is a failure carrying the ENOENT text, not a quiet success.
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(RemoveFile, ALinkGoesButNeverWhatItLeadsTo) {
    TempDir dir;
    write_file(dir / "outside/save.dat", "mine");
    write_file(dir / "app/x", "x");
    fs::create_symlink("../outside/save.dat", dir / "app/save.dat");
    fs::create_symlink("../outside", dir / "app/saves");

    // A link at the name itself is removed as a link; what it points at is untouched, as checked
    // at the end.
    EXPECT_EQ(remove_file_blocking(install_path(dir / "app", "save.dat")), Status{});
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "app/save.dat")));
    // A folder link on the way is refused before anything is removed, and the message names the
    // path with its backslash turned into "/".
    EXPECT_EQ(remove_file_blocking(install_path(dir / "app", "saves\\save.dat")),
              fail("saves/save.dat leads outside the installation folder"));
    // The outside file keeps its content after both calls.
    EXPECT_EQ(brask::testing::read_file(dir / "outside/save.dat"), "mine");
}

}  // namespace
}  // namespace brask::patcher
