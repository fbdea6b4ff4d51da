#include "self_update/install.hpp"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "self_update/signing.hpp"
#include "support/temp_dir.hpp"

namespace brask::self_update {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::StartsWith;

const std::string kElf = std::string("\x7f" "ELF\x02\x01\x01") + std::string(300, 'e');

// Three ZIP archives made with Python's zipfile module (one run, since starting
// Python is slow): a README, the program and a second program, stored and
// deflated; and one with only the README.
struct Archives {
    std::string stored, deflated, no_program;
};

Archives make_archives(const fs::path& dir) {
    testing::write_file(dir / "README.txt", "read me");
    testing::write_file(dir / "program", kElf);
    testing::write_file(dir / "other", kElf + "x");
    testing::write_file(dir / "make.py", R"(import zipfile, sys, os
os.chdir(sys.argv[1])
for name, method, files in [("stored.zip", zipfile.ZIP_STORED, ["README.txt", "program", "other"]),
                            ("deflated.zip", zipfile.ZIP_DEFLATED, ["README.txt", "program", "other"]),
                            ("none.zip", zipfile.ZIP_DEFLATED, ["README.txt"])]:
    with zipfile.ZipFile(name, "w", method) as z:
        for f in files:
            z.write(f)
)");
    testing::run_command("python3 '" + (dir / "make.py").string() + "' '" + dir.string() + "'");
    return {testing::file_text(dir / "stored.zip"), testing::file_text(dir / "deflated.zip"),
            testing::file_text(dir / "none.zip")};
}

TEST(SelfUpdateInstaller, RecognisedByItsFirstBytes) {
    testing::TempDir dir;
    Archives archives = make_archives(dir.path());
    EXPECT_EQ(installer_program(kElf), kElf);
    for (const std::string& zip : {archives.stored, archives.deflated}) {
        auto program = installer_program(zip);
        ASSERT_TRUE(program) << program.error();
        EXPECT_EQ(*program, kElf) << "the first executable in the archive";
    }

    std::string msi = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(100, 'm');
    for (const std::string& bytes : {std::string("MZ") + std::string(100, 'w'), msi, archives.no_program,
                                     std::string("#!/bin/sh\n"), std::string()}) {
        auto program = installer_program(bytes);
        ASSERT_FALSE(program);
        EXPECT_EQ(program.error(), kInvalidInstaller);
    }

    // The first entry (README.txt) is stored after its 30-byte header and its name.
    std::string damaged = archives.stored;
    damaged[30 + 10 + 2] ^= 0x55;
    auto broken = installer_program(damaged);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "the update archive is damaged: an entry fails its CRC check");
    auto cut = installer_program(archives.deflated.substr(0, 100));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), "the update archive is damaged: no central directory");
}

TEST(SelfUpdateInstaller, Arguments) {
    std::vector<std::string> own = {"--minimized", "a b", "\"quoted\""};
    EXPECT_THAT(installer_arguments("passive", own),
                ElementsAre("/P", "/R", "/UPDATE", "/ARGS", "--minimized", "a b", "\"quoted\""));
    EXPECT_THAT(installer_arguments("quiet", {}), ElementsAre("/S", "/R", "/UPDATE", "/ARGS"));
    EXPECT_THAT(installer_arguments("basicUi", {"x"}), ElementsAre("/UPDATE", "/ARGS", "x"));
}

TEST(SelfUpdateInstaller, WrittenIntoAFolderOfItsOwn) {
    testing::TempDir root;
    auto first = write_installer(kElf, root.path(), "Brask", "0.2.26");
    auto second = write_installer(kElf, root.path(), "Brask", "0.2.26");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->parent_path(), second->parent_path());
    EXPECT_EQ(first->parent_path().parent_path(), root.path());
    EXPECT_THAT(first->parent_path().filename().string(), StartsWith("Brask-0.2.26-"));
    EXPECT_EQ(first->filename(), "Brask-0.2.26.AppImage");
    EXPECT_EQ(testing::file_text(*first), kElf);
    struct stat info{};
    ASSERT_EQ(::stat(first->c_str(), &info), 0);
    EXPECT_TRUE(info.st_mode & S_IXUSR);

    auto nowhere = write_installer(kElf, root.path() / "missing", "Brask", "0.2.26");
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error(), "No such file or directory (os error 2)");
}

struct Hooks {
    std::vector<std::string> calls;
    UpdaterSetup setup(const fs::path& temp_root) {
        UpdaterSetup setup;
        setup.product_name = "Brask";
        setup.temp_root = temp_root;
        setup.before_exit = [this] { calls.push_back("before_exit"); };
        setup.exit = [this](int code) { calls.push_back("exit " + std::to_string(code)); };
        return setup;
    }
};

TEST(SelfUpdateInstall, StartsTheInstallerAndEnds) {
    testing::TempDir root;
    Hooks hooks;
    Status installed = install_update(hooks.setup(root.path()), {"0.2.26", "", ""}, testing::file_text("/bin/true"));
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_THAT(hooks.calls, ElementsAre("before_exit", "exit 0"));
}

TEST(SelfUpdateInstall, AnInstallerThatCannotStartLeavesTheProgramRunning) {
    testing::TempDir root;
    Hooks hooks;
    Status installed = install_update(hooks.setup(root.path()), {"0.2.26", "", ""}, kElf);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "failed to start the installer: Exec format error (os error 8)");
    EXPECT_THAT(hooks.calls, ElementsAre("before_exit"));
    EXPECT_TRUE(fs::is_empty(root.path())) << "the written installer is removed again";

    Status invalid = install_update(hooks.setup(root.path()), {"0.2.26", "", ""}, "MZ");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error(), kInvalidInstaller);
    EXPECT_TRUE(fs::is_empty(root.path()));
}

}  // namespace
}  // namespace brask::self_update
