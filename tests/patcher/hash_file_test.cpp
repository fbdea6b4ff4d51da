// File digests, checked against the xxhsum command rather than our own code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "patcher/hash_file.hpp"
#include "support/pseudo_random.hpp"
#include "support/temp_dir.hpp"

namespace brask::patcher {
namespace {

using brask::testing::TempDir;
using brask::testing::write_file;
using brask::testing::read_file;

// The digest that `xxhsum -H3` prints for a file, as a number.
std::uint64_t xxhsum_digest(const std::filesystem::path& file) {
    // The path is single-quoted for the shell and stderr is dropped, so a missing tool prints
    // nothing; the parse below then yields 0, which fails the comparison instead of crashing.
    const std::string command = "xxhsum -H3 '" + file.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return 0;
    char line[512] = {};
    // Only the first output line is read, at most 511 characters; with no output, `line` stays all
    // zeros and `text` is empty.
    std::fgets(line, sizeof line, pipe);
    ::pclose(pipe);
    const std::string text(line);
    // The digest is the hex after the last "= ", so a file path containing "= " earlier in the
    // line is skipped; stoull in base 16 stops at the trailing newline.
    const auto equals = text.rfind("= ");
    return equals == std::string::npos ? 0 : std::stoull(text.substr(equals + 2), nullptr, 16);
}

TEST(HashFile, MatchesXxhsumAcrossBufferBoundaries) {
    TempDir dir;
    // Sizes sit around multiples of 65536: one short, exact and one over, then 3 * 65536 + 17 =
    // 196625 for a partial fourth block and 1 << 20 = 1048576 for sixteen whole ones.
    const std::size_t sizes[] = {0, 1, 65535, 65536, 65537, 3 * 65536 + 17, 1 << 20};
    for (std::size_t size : sizes) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"  // GCC 12 sees an overlap in "literal" + std::string&& that is not there
        const auto file = dir / ("f" + std::to_string(size));
#pragma GCC diagnostic pop
        // Seeding with the size gives each file different but repeatable content.
        write_file(file, testing::pseudo_random_bytes(size, static_cast<unsigned>(size)));
        auto digest = hash_file_blocking(file);
        ASSERT_TRUE(digest) << digest.error();
        EXPECT_EQ(*digest, xxhsum_digest(file)) << "size " << size;
    }
}

TEST(HashFile, EmptyFileHasTheDigestOfEmptyInput) {
    TempDir dir;
    write_file(dir / "empty", "");
    // A fixed constant is used here, so the zero-length case is checked without calling xxhsum.
    EXPECT_EQ(hash_file_blocking(dir / "empty"), 0x2d06800538d394c2ull);
}

TEST(HashFile, Errors) {
    TempDir dir;
    auto missing = hash_file_blocking(dir / "missing");
    ASSERT_FALSE(missing);
    // Error texts end with the errno message and number.
    EXPECT_EQ(missing.error(), "Failed to open file for hashing: No such file or directory (os error 2)");

    auto folder = hash_file_blocking(dir.path());
    ASSERT_FALSE(folder);
    // A folder gets past the open and fails only at the first read, so the message starts with
    // "Read error".
    EXPECT_EQ(folder.error(), "Read error: Is a directory (os error 21)");
}

}  // namespace
}  // namespace brask::patcher
