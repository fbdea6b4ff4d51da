// Run bits for programs: one for each read bit, as far as the umask allows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "patcher/run_bits.hpp"
#include "support/temp_dir.hpp"

namespace brask::patcher {
namespace {

using brask::testing::TempDir;
using brask::testing::write_file;
namespace fs = std::filesystem;

// Sets the process umask for one scope.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

TEST(RunBits, OnlyWhereReadBitsAreAndAsTheUmaskAllows) {
    struct Case {
        const char* content;
        mode_t mode;
        mode_t umask;
        mode_t expected;
    };
    const Case cases[] = {
        {"#!/bin/sh\n", 0640, 022, 0750},
        {"#!/bin/sh\n", 0644, 022, 0755},
        {"#!/bin/sh\n", 0600, 022, 0700},
        {"#!/bin/sh\n", 0604, 022, 0705},
        {"#!/bin/sh\n", 0644, 077, 0744},
        {"#!/bin/sh\n", 0444, 027, 0554},
        {"#!/bin/sh\n", 0200, 022, 0200},  // nobody may read it: nobody may run it
        {"#!/bin/sh\n", 0751, 022, 0751},  // bits already there stay
        {"\x7f" "ELF", 0640, 002, 0750},
        {"plain text", 0644, 022, 0644},
    };
    TempDir dir;
    const InstallRoot root = *InstallRoot::open(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::oct << "mode 0" << c.mode << ", umask 0" << c.umask);
        write_file(dir / "game", c.content);
        ASSERT_EQ(::chmod((dir / "game").c_str(), c.mode), 0);
        {
            const ScopedUmask mask(c.umask);
            grant_run_bits_if_program(root, "game");
        }
        struct stat info {};
        ASSERT_EQ(::stat((dir / "game").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.expected) << std::oct << "got 0" << (info.st_mode & 07777);
        fs::remove(dir / "game");
    }
}

// A program that shares its inode with another name keeps its mode: the other
// name, perhaps a file outside the installation folder, would change with it.
TEST(RunBits, NotForAFileThatSharesItsInode) {
    TempDir dir;
    write_file(dir / "elsewhere", "#!/bin/sh\n");
    ASSERT_EQ(::chmod((dir / "elsewhere").c_str(), 0644), 0);
    fs::create_directories(dir / "app");
    fs::create_hard_link(dir / "elsewhere", dir / "app/game");
    grant_run_bits_if_program(*InstallRoot::open(dir / "app"), "game");
    EXPECT_EQ(fs::status(dir / "elsewhere").permissions(), fs::perms(0644));
}

}  // namespace
}  // namespace brask::patcher
