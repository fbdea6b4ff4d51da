/*
 * Tests turning a verified download into a runnable installer and starting it. A program is
 * recognised by its first bytes, either as the download itself or as the first executable inside a
 * ZIP archive, and the size an archive entry may unpack to is bounded. Further tests build
 * installer arguments, create a private folder for each update and run the installer through
 * replaceable exit hooks. Real archives are made once per run by a Python script, while hand-built
 * ones declare false sizes to test the bounds; one of these runs in a child process with a limited
 * address space, so an oversized allocation would fail there.
 */
#include "self_update/install.hpp"
#include "self_update/zip.hpp"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "self_update/little_memory.hpp"
#include "self_update/signing.hpp"
#include "support/temp_dir.hpp"

namespace brask::self_update {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Seven head bytes and 300 filler bytes, 307 in all; the second program in the archives is this
// plus one byte, so getting kElf back shows the first program was picked.
const std::string kElf = std::string("\x7f" "ELF\x02\x01\x01") + std::string(300, 'e');

// ZIP archives made with Python's zipfile module, once for the whole suite (one
// run, since starting Python is slow): a README, the program and a second program,
// stored and deflated; one with only the README; and one with a mebibyte of zeros.
struct Archives {
    std::string stored, deflated, no_program, zeros;
};

// The installer program made out of `bytes` as the verified download: its content,
// or the error.
Result<std::string> program_from(std::string_view bytes) {
    // Each call gets its own temporary folder, so the download and program files of one call never
    // meet another's.
    testing::TempDir dir;
    testing::write_file(dir / "download", bytes);
    if (Status made = make_installer_program(dir / "download", dir / "program"); !made) return fail(made.error());
    return testing::file_text(dir / "program");
}

// The first file of the ZIP archive `archive` whose head `wanted` accepts.
Result<std::optional<std::string>> find_in_zip(std::string_view archive,
                                               const std::function<bool(std::string_view)>& wanted,
                                               std::uint64_t max_entry_size) {
    testing::TempDir dir;
    testing::write_file(dir / "archive.zip", archive);
    // The entry is written with mode 0600; no match is no error, and gives an empty optional
    // instead of a file.
    auto found = extract_from_zip(dir / "archive.zip", wanted, dir / "entry", 0600, max_entry_size);
    if (!found) return fail(found.error());
    if (!*found) return std::optional<std::string>{};
    return testing::file_text(dir / "entry");
}

const Archives& archives() {
    // Both statics are built on the first call and then shared, so the archive files stay on disk
    // and python3 runs once for the whole test binary.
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
        // Needs python3 on the path; the script and folder are quoted so that spaces in the path
        // survive the shell.
        testing::run_command("python3 '" + (dir / "make.py").string() + "' '" + dir.path().string() + "'");
        return Archives{testing::file_text(dir / "stored.zip"), testing::file_text(dir / "deflated.zip"),
                        testing::file_text(dir / "none.zip"), testing::file_text(dir / "zeros.zip")};
    }();
    return made;
}

TEST(SelfUpdateInstaller, RecognisedByItsFirstBytes) {
    const Archives& archives = ::brask::self_update::archives();
    EXPECT_EQ(program_from(kElf), kElf);
    for (const std::string& zip : {archives.stored, archives.deflated}) {
        auto program = program_from(zip);
        ASSERT_TRUE(program) << program.error();
        EXPECT_EQ(*program, kElf) << "the first executable in the archive";
    }

    // None of these inputs, the empty one included, is an accepted program or an archive holding
    // one, so each gives kInvalidInstaller.
    std::string msi = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(100, 'm');
    for (const std::string& bytes : {std::string("MZ") + std::string(100, 'w'), msi, archives.no_program,
                                     std::string("#!/bin/sh\n"), std::string()}) {
        auto program = program_from(bytes);
        ASSERT_FALSE(program);
        EXPECT_EQ(program.error(), kInvalidInstaller);
    }

    // The first entry (README.txt) is stored after its 30-byte header and its name.
    std::string damaged = archives.stored;
    // README.txt has ten characters, so byte 42 is the third byte of its stored data; flipping
    // bits there leaves the archive readable but its CRC wrong.
    damaged[30 + 10 + 2] ^= 0x55;
    auto broken = program_from(damaged);
    ASSERT_FALSE(broken);
    EXPECT_THAT(broken.error(), StartsWith("the update archive is damaged: ZIP bad CRC"));
    // Cut to 100 bytes, the archive has no central directory left and is refused as no archive at
    // all.
    auto cut = program_from(archives.deflated.substr(0, 100));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), "the update archive is damaged: Unrecognized archive format");
}

// Appends `value` as `bytes` little-endian bytes.
void put(std::string& out, std::uint64_t value, int bytes) {
    // Writes the low byte first, shifting right eight bits per step: value 0x0102 with bytes 2
    // gives 0x02 and then 0x01.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// A ZIP archive of one deflated file "program" whose headers declare `declared`
// bytes unpacked; its data is an empty deflate stream.
std::string zip_declaring(std::uint32_t declared) {
    const std::string name = "program";
    const std::string data("\x03\x00", 2);
    // The local header is 30 bytes, plus the 7-byte name and 2 data bytes, 39 in all; method 8 is
    // deflate, and a CRC of 0 is right for empty output.
    std::string local;
    put(local, 0x04034b50, 4);  // local header
    put(local, 20, 2), put(local, 0, 2), put(local, 8, 2), put(local, 0, 4), put(local, 0, 4);
    put(local, data.size(), 4), put(local, declared, 4), put(local, name.size(), 2), put(local, 0, 2);
    local += name + data;
    // The central entry is 46 bytes plus the name, 53 in all, and its size fields match the local
    // header.
    std::string central;
    put(central, 0x02014b50, 4);  // central directory entry
    put(central, 20, 2), put(central, 20, 2), put(central, 0, 2), put(central, 8, 2), put(central, 0, 4);
    put(central, 0, 4), put(central, data.size(), 4), put(central, declared, 4), put(central, name.size(), 2);
    put(central, 0, 2), put(central, 0, 2), put(central, 0, 2), put(central, 0, 2), put(central, 0, 4), put(central, 0, 4);
    central += name;
    std::string end;
    put(end, 0x06054b50, 4);  // end of central directory
    // One entry on this disk and one in total, a directory of 53 bytes starting at offset 39,
    // where the local part ends.
    put(end, 0, 2), put(end, 0, 2), put(end, 1, 2), put(end, 1, 2), put(end, central.size(), 4), put(end, local.size(), 4);
    put(end, 0, 2);
    return local + central + end;
}

TEST(SelfUpdateInstaller, AnEntryDeclaringMoreThanTheBoundIsRefusedBeforeAnythingIsAllocated) {
    // 39 + 53 + a 22-byte end record make 114; only the size declared in the headers is large.
    const std::string archive = zip_declaring(0xFFFFFFFE);  // 4 GiB in 114 bytes
    ASSERT_EQ(archive.size(), 114u);
    // The child may use just 256 MiB beyond what it already holds, so if the 4 GiB entry were
    // allocated before its size was checked, the child would fail or die and the answer would
    // differ.
    std::string answer = testing::with_little_memory(std::uint64_t{256} << 20, [&] {
        auto program = program_from(archive);
        return program ? std::string("read") : program.error();
    });
    EXPECT_EQ(answer, "the update archive holds an entry larger than 1073741824 bytes");
    // The bound in the message is this constant, 2^30 bytes.
    EXPECT_EQ(kMaxZipEntrySize, std::uint64_t{1} << 30);
}

TEST(SelfUpdateInstaller, AnEntryIsBoundByWhatItDeclaresAndByWhatItUnpacksTo) {
    const Archives& archives = ::brask::self_update::archives();
    auto is_program = [](std::string_view head) { return kElf.starts_with(head); };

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
    // Every occurrence of the name zeros must follow a local header 30 bytes earlier or a central
    // entry 46 bytes earlier, and the signature at that offset tells which.
    for (std::size_t at = 0; (at = lying.find("zeros", at)) != std::string::npos; at += 5) {
        const bool central = at >= 46 && lying.compare(at - 46, 4, "PK\x01\x02") == 0;
        const bool local = at >= 30 && lying.compare(at - 30, 4, "PK\x03\x04") == 0;
        ASSERT_TRUE(central || local);
        // The uncompressed size sits at offset 22 of a local header and at offset 24 of a central
        // entry; both become 10, little-endian.
        lying.replace(at - (central ? 46 - 24 : 30 - 22), 4, std::string("\x0a\x00\x00\x00", 4));
    }
    // No head is ever wanted, yet reading the entry still fails once 200,000 bytes of its mebibyte
    // have come out, despite the 10 it declares.
    auto unpacked = find_in_zip(lying, [](std::string_view) { return false; }, 200'000);
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error(), "the update archive holds an entry larger than 200000 bytes");
}

TEST(SelfUpdateInstaller, Arguments) {
    std::vector<std::string> own = {"--minimized", "a b", "\"quoted\""};
    // passive adds /P and quiet adds /S, both with /R, while basicUi adds neither; the program's
    // own arguments follow /ARGS unchanged, spaces and quotes included.
    EXPECT_THAT(installer_arguments("passive", own),
                ElementsAre("/P", "/R", "/UPDATE", "/ARGS", "--minimized", "a b", "\"quoted\""));
    EXPECT_THAT(installer_arguments("quiet", {}), ElementsAre("/S", "/R", "/UPDATE", "/ARGS"));
    EXPECT_THAT(installer_arguments("basicUi", {"x"}), ElementsAre("/UPDATE", "/ARGS", "x"));
}

TEST(SelfUpdateInstaller, WrittenIntoAFolderOfItsOwn) {
    testing::TempDir root;
    auto first = UpdateFolder::create(root.path(), "Brask", "0.2.26");
    // Two folders for the same product and version still differ, by a suffix after the version.
    auto second = UpdateFolder::create(root.path(), "Brask", "0.2.26");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->path(), second->path());
    EXPECT_EQ(first->path().parent_path(), root.path());
    EXPECT_THAT(first->path().filename().string(), StartsWith("Brask-0.2.26-"));
    EXPECT_EQ(first->program_file().filename(), "Brask-0.2.26.AppImage");
    testing::write_file(first->download_file(), kElf);
    ASSERT_TRUE(make_installer_program(first->download_file(), first->program_file()));
    EXPECT_EQ(testing::file_text(first->program_file()), kElf);
    // Once the program is made, the download file no longer exists.
    EXPECT_FALSE(fs::exists(first->download_file()));
    // Only this user may enter the folder, and run or read the program.
    struct stat folder{}, program{};
    ASSERT_EQ(::stat(first->path().c_str(), &folder), 0);
    ASSERT_EQ(::stat(first->program_file().c_str(), &program), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(program.st_mode & 07777, 0700u);

    // The folder goes with its value, unless it is kept.
    const fs::path removed = second->path();
    const fs::path kept = first->path();
    // keep leaves the folder in place when first's value is replaced, while second's folder is
    // removed as its value is overwritten.
    first->keep();
    first = fail("gone");
    second = fail("gone");
    EXPECT_FALSE(fs::exists(removed));
    EXPECT_TRUE(fs::exists(kept / "Brask-0.2.26.AppImage"));

    auto nowhere = UpdateFolder::create(root.path() / "missing", "Brask", "0.2.26");
    ASSERT_FALSE(nowhere);
    // A missing parent folder gives the operating system's error text with its number.
    EXPECT_EQ(nowhere.error(), "No such file or directory (os error 2)");
}

// Records each hook call and replaces exit, so that installing never ends the test process.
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

// The installation of `bytes` as the verified download of version 0.2.26.
Status install(const UpdaterSetup& setup, std::string_view bytes) {
    // Writes the bytes where the download would be and hands the folder to install_update by move.
    auto folder = UpdateFolder::create(setup.temp_root, setup.product_name, "0.2.26");
    if (!folder) return fail(folder.error());
    testing::write_file(folder->download_file(), bytes);
    return install_update(setup, std::move(*folder));
}

TEST(SelfUpdateInstall, StartsTheInstallerAndEnds) {
    testing::TempDir root;
    Hooks hooks;
    // /bin/true is a real program that exits at once, so the installer starts and the exit hook is
    // called with 0 after before_exit.
    Status installed = install(hooks.setup(root.path()), testing::file_text("/bin/true"));
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_THAT(hooks.calls, ElementsAre("before_exit", "exit 0"));
}

TEST(SelfUpdateInstall, AnInstallerThatCannotStartLeavesTheProgramRunning) {
    testing::TempDir root;
    Hooks hooks;
    Status installed = install(hooks.setup(root.path()), kElf);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "failed to start the installer: Exec format error (os error 8)");
    // before_exit runs before the start is tried, and exit is never called when the installer
    // cannot start.
    EXPECT_THAT(hooks.calls, ElementsAre("before_exit"));
    EXPECT_TRUE(fs::is_empty(root.path())) << "the written installer is removed again";

    Status invalid = install(hooks.setup(root.path()), "MZ");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error(), kInvalidInstaller);
    // A download refused as no installer leaves nothing behind in the root either.
    EXPECT_TRUE(fs::is_empty(root.path()));
}

}  // namespace
}  // namespace brask::self_update
