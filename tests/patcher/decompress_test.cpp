// Turning a downloaded "<target>.zst" into the target.
#include <gtest/gtest.h>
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
    std::string out(ZSTD_compressBound(content.size()), '\0');
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    out.resize(ZSTD_compress2(context, out.data(), out.size(), content.data(), content.size()));
    ZSTD_freeCCtx(context);
    return out;
}

class Decompress : public ::testing::Test {
protected:
    TempDir dir;
    fs::path target = dir / "data" / "file.bin";
    fs::path compressed = dir / "data" / "file.bin.zst";
};

TEST_F(Decompress, TwoFramesDecodeToBothContents) {
    const std::string first = testing::pseudo_random_bytes(1 << 20, 1);
    const std::string second = std::string(300000, 'x') + "tail";
    write_file(compressed, compress(first) + compress(second));
    write_file(target, "old content that is longer than nothing");

    ASSERT_EQ(decompress_zst(compressed, target), Status{});
    EXPECT_EQ(read_file(target), first + second);
    EXPECT_FALSE(fs::exists(compressed));
}

TEST_F(Decompress, FrameEndingExactlyAtAFullOutputBuffer) {
    for (std::size_t size : {ZSTD_DStreamOutSize(), 2 * ZSTD_DStreamOutSize()}) {
        std::string content = testing::pseudo_random_bytes(size, 7);
        for (char& c : content) c = static_cast<char>('a' + (c & 15));  // compressible
        write_file(compressed, compress(content));
        ASSERT_EQ(decompress_zst(compressed, target), Status{}) << size;
        EXPECT_EQ(read_file(target), content);
    }
}

TEST_F(Decompress, IncompleteInputKeepsTheCompressedFile) {
    const std::string whole = compress(testing::pseudo_random_bytes(200000));
    for (const std::string& input : {std::string(), whole.substr(0, whole.size() / 2)}) {
        write_file(compressed, input);
        write_file(target, "previous");
        auto result = decompress_zst(compressed, target);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Zstd decompress error: incomplete frame") << "input of " << input.size();
        EXPECT_TRUE(fs::exists(compressed));
        EXPECT_LT(fs::file_size(target), 200000u);
        EXPECT_NE(read_file(target), "previous");
    }
}

// A full disk, found while decoding (large content) or only by the last write
// (content smaller than the write buffer): the compressed file stays.
TEST_F(Decompress, AFullDiskKeepsTheCompressedFile) {
    if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    for (std::size_t size : {std::size_t{100}, std::size_t{1} << 20}) {
        write_file(compressed, compress(testing::pseudo_random_bytes(size, 3)));
        fs::remove(target);
        fs::create_symlink("/dev/full", target);
        auto result = decompress_zst(compressed, target);
        ASSERT_FALSE(result) << size;
        EXPECT_EQ(result.error(), "Zstd decompress error: No space left on device (os error 28)") << size;
        EXPECT_TRUE(fs::exists(compressed)) << size;
    }
}

TEST_F(Decompress, CorruptInputNamesTheZstdError) {
    write_file(compressed, "this is not zstd at all");
    auto result = decompress_zst(compressed, target);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Zstd decompress error: Unknown frame descriptor");
}

TEST_F(Decompress, MissingCompressedFileLeavesTargetUntouched) {
    write_file(target, "keep me");
    auto result = decompress_zst(compressed, target);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Failed to open zst: No such file or directory (os error 2)");
    EXPECT_EQ(read_file(target), "keep me");
}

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
