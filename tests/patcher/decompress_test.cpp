// Turning a downloaded "<target>.zst" into the target.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <zstd.h>

#include <filesystem>
#include <string>

#include "patcher/decompress.hpp"
#include "support/pseudo_random.hpp"
#include "support/temp_dir.hpp"

namespace brask::patcher {
namespace {

using brask::testing::TempDir;
using brask::testing::write_file;
using brask::testing::read_file;
namespace fs = std::filesystem;

// One frame, with the content checksum that the zstd command writes too.
std::string compress(const std::string& content) {
    // ZSTD_compressBound is the worst-case compressed size for this input length, so the single
    // ZSTD_compress2 call below always has room for the whole frame.
    std::string out(ZSTD_compressBound(content.size()), '\0');
    ZSTD_CCtx* context = ZSTD_createCCtx();
    // Setting ZSTD_c_checksumFlag to 1 appends a 32-bit checksum of the content to the end of the
    // frame.
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    // ZSTD_compress2 returns the frame's length, which trims the bound-sized buffer down to the
    // frame alone; two results can then be concatenated into a multi-frame input.
    out.resize(ZSTD_compress2(context, out.data(), out.size(), content.data(), content.size()));
    ZSTD_freeCCtx(context);
    return out;
}

// The target and its ".zst" sit in a "data" subfolder that write_file creates on first use.
class Decompress : public ::testing::Test {
protected:
    TempDir dir;
    // Members are initialised in declaration order, so dir exists before target and compressed are
    // built from its path.
    fs::path target = dir / "data" / "file.bin";
    fs::path compressed = dir / "data" / "file.bin.zst";
};

// Two frames back to back make one valid input, so decoding has to go on past the end of the first
// frame. The old target content is replaced, not appended to.
TEST_F(Decompress, TwoFramesDecodeToBothContents) {
    // The first frame holds 1 MiB of pseudo-random bytes; the second holds 300000 repeated 'x'
    // bytes, so the two frames compress very differently.
    const std::string first = testing::pseudo_random_bytes(1 << 20, 1);
    const std::string second = std::string(300000, 'x') + "tail";
    write_file(compressed, compress(first) + compress(second));
    write_file(target, "old content that is longer than nothing");

    ASSERT_EQ(decompress_zst(compressed, target), Status{});
    EXPECT_EQ(read_file(target), first + second);
    // On success the compressed input is deleted.
    EXPECT_FALSE(fs::exists(compressed));
}

TEST_F(Decompress, FrameEndingExactlyAtAFullOutputBuffer) {
    // ZSTD_DStreamOutSize is zstd's recommended output buffer size for streaming decoding. Content
    // of exactly one and exactly two such buffers makes the frame end just as an output buffer
    // fills.
    for (std::size_t size : {ZSTD_DStreamOutSize(), 2 * ZSTD_DStreamOutSize()}) {
        std::string content = testing::pseudo_random_bytes(size, 7);
        // Each byte becomes one of the 16 letters 'a' to 'p' through its low four bits, for
        // example 0x23 & 15 = 3 gives 'd'. The size stays the same, but the data compresses well.
        for (char& c : content) c = static_cast<char>('a' + (c & 15));  // compressible
        write_file(compressed, compress(content));
        ASSERT_EQ(decompress_zst(compressed, target), Status{}) << size;
        EXPECT_EQ(read_file(target), content);
    }
}

// Both an empty file and a frame cut in half must give the same incomplete-frame error.
TEST_F(Decompress, IncompleteInputKeepsTheCompressedFile) {
    const std::string whole = compress(testing::pseudo_random_bytes(200000));
    for (const std::string& input : {std::string(), whole.substr(0, whole.size() / 2)}) {
        write_file(compressed, input);
        write_file(target, "previous");
        auto result = decompress_zst(compressed, target);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Zstd decompress error: incomplete frame") << "input of " << input.size();
        // The target has already been overwritten by the time the end of input is found: it no
        // longer reads "previous" and holds fewer than the 200000 bytes. The ".zst" stays so the
        // step can be retried.
        EXPECT_TRUE(fs::exists(compressed));
        EXPECT_LT(fs::file_size(target), 200000u);
        EXPECT_NE(read_file(target), "previous");
    }
}

// A full disk, found while decoding (large content) or only by the last write
// (content smaller than the write buffer).
TEST_F(Decompress, AFullDiskIsADecompressError) {
    // On Linux every write to /dev/full fails with ENOSPC, and the test is skipped where that
    // device is missing.
    if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    for (std::size_t size : {std::size_t{100}, std::size_t{1} << 20}) {
        write_file(compressed, compress(testing::pseudo_random_bytes(size, 3)));
        const UniqueFd in(::open(compressed.c_str(), O_RDONLY | O_CLOEXEC));
        const UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
        // decode_zst takes open descriptors rather than paths, which lets /dev/full serve directly
        // as the output.
        auto result = decode_zst(in.get(), full.get(), size);
        ASSERT_FALSE(result) << size;
        // Errors are given as the system text followed by "(os error N)"; 28 is ENOSPC on Linux.
        EXPECT_EQ(result.error(), "No space left on device (os error 28)") << size;
    }
}

// A small variant that unpacks to far more than its entry's size: decoding stops
// once the output would pass it, and no more than that is ever written.
TEST_F(Decompress, ABombStopsAtTheExpectedSize) {
    // 64 MiB of zeros compresses to under 64 KiB, as the next line checks, a ratio above 1000 to
    // 1.
    const std::string bomb = compress(std::string(64 << 20, '\0'));
    ASSERT_LT(bomb.size(), 64u << 10);
    write_file(compressed, bomb);
    auto result = decompress_zst(install_path(dir.path(), "data/file.bin.zst"), install_path(dir.path(), "data/file.bin"), 10);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Zstd decompress error: output larger than the expected 10 bytes");
    // At most 10 of the 64 MiB in the frame reach the target.
    EXPECT_LE(fs::file_size(target), 10u);
    EXPECT_TRUE(fs::exists(compressed));

    // Exactly the expected size passes.
    write_file(compressed, compress("0123456789"));
    // The limit is inclusive: content of exactly 10 bytes passes a limit of 10.
    EXPECT_EQ(decompress_zst(install_path(dir.path(), "data/file.bin.zst"), install_path(dir.path(), "data/file.bin"), 10),
              Status{});
    EXPECT_EQ(read_file(target), "0123456789");
}

// The target is reached beneath its folder: a link there that leads outside is
// replaced, and what it pointed at keeps its bytes.
TEST_F(Decompress, ATargetLinkLeadingOutsideIsReplaced) {
    write_file(dir / "outside.txt", "the user's");
    fs::create_directories(target.parent_path());
    fs::create_symlink("../../outside.txt", target);
    write_file(compressed, compress("game data"));
    // The installation root is the "data" folder, and the target name is reached beneath it, so
    // the link at that name is replaced instead of followed.
    ASSERT_EQ(decompress_zst(install_path(dir / "data", "file.bin.zst"), install_path(dir / "data", "file.bin"), 100),
              Status{});
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(read_file(target), "game data");
    EXPECT_EQ(read_file(dir / "outside.txt"), "the user's");
}

// The text after the prefix is zstd's own message for input that does not start with a valid frame
// header.
TEST_F(Decompress, CorruptInputNamesTheZstdError) {
    write_file(compressed, "this is not zstd at all");
    auto result = decompress_zst(compressed, target);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Zstd decompress error: Unknown frame descriptor");
}

// The ".zst" is opened before the target is touched, so a missing input (ENOENT, os error 2)
// leaves "keep me" as it was.
TEST_F(Decompress, MissingCompressedFileLeavesTargetUntouched) {
    write_file(target, "keep me");
    auto result = decompress_zst(compressed, target);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Failed to open zst: No such file or directory (os error 2)");
    EXPECT_EQ(read_file(target), "keep me");
}

// The target is named file.bin, with no extension, and still gets owner execute from its "#!"
// content; the ".txt" text file does not.
TEST_F(Decompress, ProgramsGetTheirRunBits) {
    write_file(compressed, compress("#!/bin/sh\necho hi\n"));
    ASSERT_EQ(decompress_zst(compressed, target), Status{});
    EXPECT_NE(fs::status(target).permissions() & fs::perms::owner_exec, fs::perms::none);

    const fs::path plain = dir / "plain.txt";
    write_file(plain.string() + ".zst", compress("just text"));
    ASSERT_EQ(decompress_zst(plain.string() + ".zst", plain), Status{});
    EXPECT_EQ(fs::status(plain).permissions() & fs::perms::owner_exec, fs::perms::none);
}

}  // namespace
}  // namespace brask::patcher
