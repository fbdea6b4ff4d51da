// Names resolved beneath the installation folder: links that stay inside may be
// followed for reading, links that lead outside never are, and nothing is
// written through a link at all.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "patcher/install_root.hpp"
#include "patcher/pieces.hpp"
#include "support/temp_dir.hpp"

namespace brask::patcher {
namespace {

using brask::testing::read_file;
using brask::testing::TempDir;
using brask::testing::write_file;
namespace fs = std::filesystem;

// An installation folder "app" with links of every shape, beside files of the
// user's that the patcher must never touch.
class LinkShapes : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(app / "real.bin", "inside");
        write_file(app / "data/town.bin", "town");
        write_file(dir / "outside_readme.txt", "the user's readme");
        write_file(dir / "outside_saves/my_save.dat", "the user's save");
        fs::create_symlink("../outside_readme.txt", app / "readme.txt");           // file link out
        fs::create_symlink((dir / "outside_readme.txt").string(), app / "abs.txt");  // absolute link
        fs::create_symlink("../outside_saves", app / "saves");                     // folder link out
        fs::create_symlink("../outside_new.txt", app / "dangling.txt");            // dangling link out
        fs::create_symlink("real.bin", app / "alias.bin");                         // link inside
        fs::create_symlink("data", app / "data_alias");                            // folder link inside
        fs::create_symlink("nowhere.bin", app / "lost.bin");                       // dangling link inside
        fs::create_symlink("gone/x.bin", app / "lost_deeper.bin");                 // the same, its folder missing too
        fs::create_hard_link(app / "real.bin", app / "twin.bin");                  // hard link inside
        fs::create_hard_link(dir / "outside_readme.txt", app / "shared.txt");      // hard link out
    }
    // Every outside file with its content: equal before and after is the test.
    std::map<std::string, std::string> outside() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            const std::string relative = fs::relative(entry.path(), dir.path()).string();
            if (relative.starts_with("app")) continue;
            files[relative] = entry.is_regular_file() ? read_file(entry.path()) : "<folder>";
        }
        return files;
    }
    InstallRoot root() const { return *InstallRoot::open(app); }

    TempDir dir;
    fs::path app = dir / "app";
};

struct Shape {
    const char* name;
    int read_error;  // 0: opens
    int walk_error;  // the same without openat2, which follows no link
};

const Shape kShapes[] = {
    {"real.bin", 0, 0},
    {"data/town.bin", 0, 0},
    {"data\\town.bin", 0, 0},
    {"alias.bin", ELOOP, EXDEV},            // a link at the name reads another name's file
    {"data_alias/town.bin", ELOOP, EXDEV},  // so does a folder link on the way
    {"lost.bin", ELOOP, EXDEV},              // whether or not what it points at exists
    {"lost_deeper.bin", ELOOP, EXDEV},
    {"data_alias/missing.bin", ELOOP, EXDEV},
    {"readme.txt", EXDEV, EXDEV},
    {"abs.txt", EXDEV, EXDEV},
    {"saves/my_save.dat", EXDEV, EXDEV},
    {"dangling.txt", EXDEV, EXDEV},
    {"missing.bin", ENOENT, ENOENT},
    {"../outside_readme.txt", EXDEV, EXDEV},
};

TEST_F(LinkShapes, ReadingFollowsNoLink) {
    const InstallRoot folder = root();
    for (const Shape& shape : kShapes) {
        const NativeName name(shape.name);
        auto opened = open_for_reading(folder, name.c_str());
        EXPECT_EQ(opened ? 0 : opened.error(), shape.read_error) << shape.name;
        auto walked = open_beneath_by_walk(folder.fd(), name.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(walked ? 0 : walked.error(), shape.walk_error) << shape.name;
    }
}

// A name that is written is a file of its own: a link at the name, wherever it
// leads, and a file that shares its inode with another name are replaced by an
// empty file, never written through and never resumed; a folder link on the way
// gives way to a real folder.
TEST_F(LinkShapes, WritingReplacesEveryLinkAndSharedFileAndNeverWritesThroughThem) {
    const auto before = outside();
    const InstallRoot folder = root();
    struct Case {
        const char* name;
        bool replaced;   // a regular file of its own takes the name, empty
        int error;       // 0: opened
    };
    const Case cases[] = {
        {"readme.txt", true, 0},
        {"abs.txt", true, 0},
        {"dangling.txt", true, 0},
        {"alias.bin", true, 0},
        {"twin.bin", true, 0},
        {"shared.txt", true, 0},
        {"saves/default.cfg", true, 0},
        {"saves/deeper/default.cfg", true, 0},
        {"data_alias/town.bin", true, 0},
        {"fresh/new/file.bin", true, 0},
        {"data", false, EISDIR},
    };
    for (const Case& c : cases) {
        auto file = open_writable(folder, c.name);
        EXPECT_EQ(file ? 0 : file.error().error, c.error) << c.name;
        if (!file) continue;
        ASSERT_EQ(::write(file->fd.get(), "new", 3), 3) << c.name;
        if (c.replaced) {
            EXPECT_EQ(file->length, 0u) << c.name;
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(app / c.name))) << c.name;
            EXPECT_EQ(fs::hard_link_count(app / c.name), 1u) << c.name;
            EXPECT_EQ(read_file(app / c.name), "new") << c.name;
            for (fs::path above = fs::path(c.name).parent_path(); !above.empty(); above = above.parent_path()) {
                EXPECT_TRUE(fs::is_directory(fs::symlink_status(app / above))) << c.name;
            }
        }
    }
    EXPECT_TRUE(open_writable(folder, "real.bin/x").error().in_parent);
    EXPECT_EQ(read_file(app / "real.bin"), "inside");
    EXPECT_EQ(read_file(app / "data/town.bin"), "town");
    EXPECT_EQ(outside(), before);
    EXPECT_FALSE(fs::exists(dir / "outside_new.txt"));
    EXPECT_FALSE(fs::exists(dir / "outside_saves/default.cfg"));
}

TEST_F(LinkShapes, RemovingTakesTheLinkItselfAndNothingThroughALink) {
    const auto before = outside();
    const InstallRoot folder = root();
    EXPECT_EQ(remove_beneath(folder, "readme.txt"), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(app / "readme.txt")));
    EXPECT_EQ(remove_beneath(folder, "saves/my_save.dat"), EXDEV);
    EXPECT_EQ(remove_beneath(folder, "data"), EISDIR);
    // A folder link that stays inside is not followed either: the file is another name's.
    EXPECT_EQ(remove_beneath(folder, "data_alias/town.bin"), ELOOP);
    EXPECT_EQ(read_file(app / "data/town.bin"), "town");
    EXPECT_TRUE(fs::is_symlink(app / "data_alias"));
    EXPECT_EQ(outside(), before);
}

// Folders for writing are real folders beneath the root: a link on the way,
// wherever it leads, is replaced by one, and what it pointed at stays as it was.
// A new file takes the place of a link or a shared name in one step, the link
// itself going, never what it leads to. It waits in the top level of the
// folder, so a folder link stands until the new file takes its place; only then
// does it give way to a real folder.
TEST_F(LinkShapes, RenamingReplacesTheNameItselfAndNothingThroughALink) {
    const auto before = outside();
    const InstallRoot folder = root();
    for (const char* name : {"readme.txt", "abs.txt", "dangling.txt", "alias.bin", "twin.bin", "shared.txt"}) {
        const std::string fresh = fresh_name_for(name);
        EXPECT_TRUE(fresh.starts_with(".brask-") && fresh.ends_with(".new")) << fresh;
        write_file(app / fresh, name);
        EXPECT_EQ(rename_beneath(folder, fresh, name), 0) << name;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(app / name))) << name;
        EXPECT_EQ(read_file(app / name), name);
    }
    EXPECT_EQ(read_file(app / "real.bin"), "inside");
    EXPECT_EQ(rename_beneath(folder, "saves/my_save.dat", "moved.dat"), EXDEV);
    EXPECT_EQ(rename_beneath(folder, "data_alias/town.bin", "moved.bin"), ELOOP);
    EXPECT_EQ(rename_beneath(folder, "real.bin", "data"), EISDIR);

    for (const char* name : {"saves/my_save.dat", "data_alias/town.bin"}) {
        const std::string fresh = fresh_name_for(name);
        EXPECT_TRUE(fresh.starts_with(".brask-")) << name << " waits in " << fresh;
        write_file(app / fresh, "new");
        EXPECT_EQ(rename_beneath(folder, fresh, name), 0) << name;
        EXPECT_EQ(read_file(app / name), "new");
    }
    EXPECT_FALSE(fs::is_symlink(app / "saves"));
    EXPECT_FALSE(fs::is_symlink(app / "data_alias"));
    EXPECT_EQ(read_file(app / "data/town.bin"), "town");
    EXPECT_EQ(outside(), before);
}

TEST_F(LinkShapes, FoldersForWritingAreRealFoldersBeneath) {
    const auto before = outside();
    const InstallRoot folder = root();
    EXPECT_TRUE(open_folder(folder, "a/b/c", true));
    EXPECT_TRUE(fs::is_directory(app / "a/b/c"));
    for (const char* name : {"saves/new", "data_alias/sub/deeper"}) {
        EXPECT_TRUE(open_folder(folder, name, true)) << name;
        for (fs::path above = name; !above.empty(); above = above.parent_path()) {
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(app / above))) << above;
        }
    }
    EXPECT_EQ(outside(), before);
    EXPECT_TRUE(fs::exists(app / "data/town.bin"));
    EXPECT_FALSE(fs::exists(app / "data/sub"));
    EXPECT_EQ(open_folder(folder, "real.bin/x", true).error(), ENOTDIR);
    EXPECT_EQ(open_folder(folder, "a/../../x", true).error(), EXDEV);
    EXPECT_EQ(open_folder(folder, "x/y", false).error(), ENOENT);
    EXPECT_FALSE(fs::exists(app / "x"));
}

TEST(InstallRoot, APipeOrDeviceIsReplacedWithoutWaiting) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const InstallRoot folder = *InstallRoot::open(dir.path());
    // No reader or writer on the other side: neither open waits.
    auto read_side = open_for_reading(folder, "pipe");
    ASSERT_TRUE(read_side);
    auto written = open_writable(folder, "pipe");
    ASSERT_TRUE(written);
    EXPECT_TRUE(fs::is_regular_file(dir / "pipe"));
    EXPECT_EQ(written->length, 0u);
}

TEST(InstallRoot, TheFolderItselfMayBeALink) {
    TempDir dir;
    write_file(dir / "real_app/a.bin", "a");
    fs::create_symlink("real_app", dir / "app");
    const InstallRoot folder = *InstallRoot::open(dir / "app");
    EXPECT_TRUE(open_for_reading(folder, "a.bin"));
}

TEST(InstallPath, NamesUseSlashesAndTheEmptyNameIsTheFolder) {
    EXPECT_EQ(install_path("/games/app", "data\\maps\\town.bin").name, "data/maps/town.bin");
    EXPECT_EQ(install_path("/games/app", "a.bin").with_suffix(".zst").string(), "/games/app/a.bin.zst");
    EXPECT_STREQ(NativeName("").c_str(), ".");
    EXPECT_STREQ(NativeName("a\\b/c").c_str(), "a/b/c");
    EXPECT_FALSE(NativeName(std::string(PATH_MAX, 'a')).valid());
    EXPECT_EQ(beneath_error_text(EXDEV, "saves"), "saves leads outside the installation folder");
    EXPECT_EQ(beneath_error_text(ENOENT, "x"), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace brask::patcher
