#include "self_update/install.hpp"
#include "self_update/zip.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "self_update/signing.hpp"
#include "support/temp_dir.hpp"

namespace brask::self_update {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::StartsWith;

const std::string kElf = std::string("\x7f" "ELF\x02\x01\x01") + std::string(300, 'e');

// ZIP archives made with Python's zipfile module, once for the whole suite (one
// run, since starting Python is slow): a README, the program and a second program,
// stored and deflated; one with only the README; and one with a mebibyte of zeros.
struct Archives {
    std::string stored, deflated, no_program, zeros;
};

const Archives& archives() {
    static const testing::TempDir dir{"brask-archives"};
    static const Archives made = [] {
        testing::write_file(dir / "README.txt", "read me");
        testing::write_file(dir / "program", kElf);
        testing::write_file(dir / "other", kElf + "x");
        testing::write_file(dir / "zeros", std::string(1 << 20, '\0'));
        testing::write_file(dir / "make.py", R"(import zipfile, sys, os
os.chdir(sys.argv[1])
for name, method, files in [("stored.zip", zipfile.ZIP_STORED, ["README.txt", "program", "other"]),
                            ("deflated.zip", zipfile.ZIP_DEFLATED, ["README.txt", "program", "other"]),
                            ("none.zip", zipfile.ZIP_DEFLATED, ["README.txt"]),
                            ("zeros.zip", zipfile.ZIP_DEFLATED, ["zeros"])]:
    with zipfile.ZipFile(name, "w", method) as z:
        for f in files:
            z.write(f)
)");
        testing::run_command("python3 '" + (dir / "make.py").string() + "' '" + dir.path().string() + "'");
        return Archives{testing::file_text(dir / "stored.zip"), testing::file_text(dir / "deflated.zip"),
                        testing::file_text(dir / "none.zip"), testing::file_text(dir / "zeros.zip")};
    }();
    return made;
}

TEST(SelfUpdateInstaller, RecognisedByItsFirstBytes) {
    const Archives& archives = ::brask::self_update::archives();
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
    EXPECT_THAT(broken.error(), StartsWith("the update archive is damaged: ZIP bad CRC"));
    auto cut = installer_program(archives.deflated.substr(0, 100));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), "the update archive is damaged: Unrecognized archive format");
}

// Appends `value` as `bytes` little-endian bytes.
void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// A ZIP archive of one deflated file "program" whose headers declare `declared`
// bytes unpacked; its data is an empty deflate stream.
std::string zip_declaring(std::uint32_t declared) {
    const std::string name = "program";
    const std::string data("\x03\x00", 2);
    std::string local;
    put(local, 0x04034b50, 4);  // local header
    put(local, 20, 2), put(local, 0, 2), put(local, 8, 2), put(local, 0, 4), put(local, 0, 4);
    put(local, data.size(), 4), put(local, declared, 4), put(local, name.size(), 2), put(local, 0, 2);
    local += name + data;
    std::string central;
    put(central, 0x02014b50, 4);  // central directory entry
    put(central, 20, 2), put(central, 20, 2), put(central, 0, 2), put(central, 8, 2), put(central, 0, 4);
    put(central, 0, 4), put(central, data.size(), 4), put(central, declared, 4), put(central, name.size(), 2);
    put(central, 0, 2), put(central, 0, 2), put(central, 0, 2), put(central, 0, 2), put(central, 0, 4), put(central, 0, 4);
    central += name;
    std::string end;
    put(end, 0x06054b50, 4);  // end of central directory
    put(end, 0, 2), put(end, 0, 2), put(end, 1, 2), put(end, 1, 2), put(end, central.size(), 4), put(end, local.size(), 4);
    put(end, 0, 2);
    return local + central + end;
}

// The answer of `body`, run in a child process whose address space has only
// `headroom` bytes to spare: an attempt to allocate more fails there, not here.
std::string with_little_memory(std::uint64_t headroom, const std::function<std::string()>& body) {
    int report[2];
    if (::pipe(report) != 0) return "no pipe";
    pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        std::string answer;
        std::ifstream statm("/proc/self/statm");
        std::uint64_t pages = 0;
        statm >> pages;
        const rlim_t limit = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + headroom;
        const rlimit bound{limit, limit};
        if (::setrlimit(RLIMIT_AS, &bound) != 0) {
            answer = "no limit";
        } else {
            try {
                answer = body();
            } catch (const std::exception& error) {
                answer = std::string("threw ") + error.what();
            }
        }
        (void)!::write(report[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t count; (count = ::read(report[0], buffer, sizeof(buffer))) > 0;) answer.append(buffer, count);
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    return answer;
}

TEST(SelfUpdateInstaller, AnEntryDeclaringMoreThanTheBoundIsRefusedBeforeAnythingIsAllocated) {
    const std::string archive = zip_declaring(0xFFFFFFFE);  // 4 GiB in 114 bytes
    ASSERT_EQ(archive.size(), 114u);
    std::string answer = with_little_memory(std::uint64_t{256} << 20, [&] {
        auto program = installer_program(archive);
        return program ? std::string("read") : program.error();
    });
    EXPECT_EQ(answer, "the update archive holds an entry larger than 1073741824 bytes");
    EXPECT_EQ(kMaxZipEntrySize, std::uint64_t{1} << 30);
}

TEST(SelfUpdateInstaller, AnEntryIsBoundByWhatItDeclaresAndByWhatItUnpacksTo) {
    const Archives& archives = ::brask::self_update::archives();
    auto is_program = [](std::string_view content) { return content == kElf; };

    // The README (7 bytes) is read and passed over; the program (307) is refused
    // by what it declares.
    auto declared = find_in_zip(archives.deflated, is_program, 200);
    ASSERT_FALSE(declared);
    EXPECT_EQ(declared.error(), "the update archive holds an entry larger than 200 bytes");
    auto within = find_in_zip(archives.deflated, is_program, kElf.size());
    ASSERT_TRUE(within && *within) << (within ? "nothing found" : within.error());

    // Headers that claim 10 bytes for a mebibyte: refused as soon as what it
    // unpacks to passes the bound.
    std::string lying = archives.zeros;
    for (std::size_t at = 0; (at = lying.find("zeros", at)) != std::string::npos; at += 5) {
        const bool central = at >= 46 && lying.compare(at - 46, 4, "PK\x01\x02") == 0;
        const bool local = at >= 30 && lying.compare(at - 30, 4, "PK\x03\x04") == 0;
        ASSERT_TRUE(central || local);
        lying.replace(at - (central ? 46 - 24 : 30 - 22), 4, std::string("\x0a\x00\x00\x00", 4));
    }
    auto unpacked = find_in_zip(lying, [](std::string_view) { return false; }, 200'000);
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error(), "the update archive holds an entry larger than 200000 bytes");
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
