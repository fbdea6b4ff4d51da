// Removing a file never takes a folder with it.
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

    EXPECT_EQ(runtime::block_on(remove_file(dir / "a.bin")), Status{});
    EXPECT_FALSE(fs::exists(dir / "a.bin"));

    auto folder = runtime::block_on(remove_file(dir / "maps"));
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
    EXPECT_TRUE(fs::exists(dir / "maps/town.bin"));

    auto missing = runtime::block_on(remove_file(dir / "missing.bin"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace brask::patcher
