/*
 * Tests LogFile, which opens a log for appending and empties it when a line would pass its size
 * limit. The default limit is 1,000,000 bytes, and open takes an optional second argument that
 * sets another.
 */
#include "log/log_file.hpp"

#include "log_folder.hpp"

#include <filesystem>

namespace brask::log {
namespace {

using testing_support::LogFolder;
using testing_support::read_file;
using testing_support::write_file;

using LogFileTest = LogFolder;

// 999,990 bytes are already there. A 20-byte line would make 1,000,010, over the limit, so the
// file restarts with just that line. A 10-byte line makes exactly 1,000,000 and is appended.
TEST_F(LogFileTest, RotatesOnlyWhenALineWouldPassTheLimit) {
    const struct {
        std::size_t line_bytes;
        bool rotated;
    } cases[] = {{20, true}, {10, false}};
    for (const auto& c : cases) {
        const auto path = root / "app.log";
        const std::string before(999'990, 'a');
        write_file(path, before);
        // line_bytes includes the line feed.
        const std::string line = std::string(c.line_bytes - 1, 'b') + "\n";
        LogFile file;
        ASSERT_TRUE(file.open(path));
        ASSERT_TRUE(file.append(line));
        EXPECT_EQ(read_file(path), c.rotated ? line : before + line) << c.line_bytes;
    }
}

TEST_F(LogFileTest, CountsItsOwnBytesAcrossLines) {
    const auto path = root / "app.log";
    LogFile file;
    ASSERT_TRUE(file.open(path, 30));
    const std::string line = "123456789\n";
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(file.append(line));
    // With a limit of 30, a fourth 10-byte line would make 40.
    EXPECT_EQ(read_file(path), line + line + line);  // exactly 30: kept
    ASSERT_TRUE(file.append(line));
    EXPECT_EQ(read_file(path), line);  // the fourth would pass 30: begun anew
}

TEST_F(LogFileTest, AnOverlongLineGoesWholeIntoAnEmptyFile) {
    const auto path = root / "app.log";
    LogFile file;
    ASSERT_TRUE(file.open(path, 10));
    const std::string long_line = std::string(25, 'x') + "\n";
    // A line longer than the limit is still written whole when the file is empty.
    ASSERT_TRUE(file.append(long_line));
    EXPECT_EQ(read_file(path), long_line);
    // Any further line now passes the limit, so the file is emptied first.
    ASSERT_TRUE(file.append("short\n"));
    EXPECT_EQ(read_file(path), "short\n");
}

TEST_F(LogFileTest, AFullFileAtOpenIsBegunAnew) {
    // A file at the limit at open is emptied, as is one a byte past it.
    for (std::size_t size : {1'000'000u, 1'000'001u}) {
        const auto path = root / "full.log";
        write_file(path, std::string(size, 'a'));
        LogFile file;
        ASSERT_TRUE(file.open(path));
        EXPECT_EQ(std::filesystem::file_size(path), 0u) << size;
        ASSERT_TRUE(file.append("x\n"));
        EXPECT_EQ(read_file(path), "x\n");
    }
}

TEST_F(LogFileTest, AppendsToWhatIsThereAndCreatesMissingFiles) {
    const auto path = root / "app.log";
    write_file(path, "old\n");
    LogFile existing;
    ASSERT_TRUE(existing.open(path));
    ASSERT_TRUE(existing.append("new\n"));
    EXPECT_EQ(read_file(path), "old\nnew\n");

    LogFile missing;
    ASSERT_TRUE(missing.open(root / "fresh.log"));
    EXPECT_TRUE(std::filesystem::exists(root / "fresh.log"));
    // open creates the file but not a missing folder.
    EXPECT_FALSE(missing.open(root / "no-such-folder" / "x.log"));
}

TEST_F(LogFileTest, AWriteErrorNamesTheFileAndTheReason) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    LogFile file;
    // Opening /dev/full works, and only the write fails.
    ASSERT_TRUE(file.open("/dev/full"));
    const Status written = file.append("line\n");
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("/dev/full"), std::string::npos) << written.error();
    EXPECT_NE(written.error().find("(os error 28)"), std::string::npos) << written.error();
}

}  // namespace
}  // namespace brask::log
