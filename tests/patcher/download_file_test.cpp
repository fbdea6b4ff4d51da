// One file from the test server into one destination, with resume.
#include <gtest/gtest.h>
#include <fcntl.h>

#include <filesystem>

#include "support/pseudo_random.hpp"
#include "patcher/download_file.hpp"
#include "patcher/http_client.hpp"
#include "support/temp_dir.hpp"
#include "support/test_http_server.hpp"

namespace brask::patcher {
namespace {

using brask::testing::Behaviour;
using brask::testing::read_file;
using brask::testing::TempDir;
using brask::testing::TestHttpServer;
using brask::testing::write_file;
namespace fs = std::filesystem;

class DownloadFile : public ::testing::Test {
protected:
    // Every download goes to data/maps/town.bin beneath the temporary folder with no extra size
    // limit. The three counters are read back after the call.
    Status download(const std::string& path, std::uint64_t expected_size) {
        return download_file_blocking(*client, server.url(path), install_path(dir.path(), "data/maps/town.bin"),
                                      expected_size, kNoSizeLimit, {bytes_downloaded, own_bytes, &received});
    }
    // Returns the Range header of the first request recorded for the path, or nullopt when none
    // was sent. at(0) throws if no request was recorded at all.
    std::optional<std::string> range_sent(const std::string& path) {
        return server.requests(path).at(0).header("range");
    }

    TestHttpServer server;
    TempDir dir;
    // dir is declared before target, so its path exists when target is derived from it.
    fs::path target = dir / "data/maps/town.bin";
    Result<http::HttpClient> client = build_http_client();
    // Starting at 1000 shows that a download adds to this shared total, for example 1000 + 10 =
    // 1010 after a 10-byte file.
    ByteCounter bytes_downloaded{1000};  // other workers' bytes stay untouched
    // own_bytes counts the file's full length, including a kept prefix; received counts only the
    // bytes that arrived in this call.
    ByteCounter own_bytes{0};
    ByteCounter received{0};  // what came over the network
};

// The 3 bytes on disk lead to a request for "bytes=3-". The 206 answer brings "defghij", 7 bytes,
// which go after "XYZ"; the prefix is not compared with the server's "abc". own_bytes = 3 kept + 7
// received = 10.
TEST_F(DownloadFile, ResumesAShorterFileOn206) {
    server.serve("/f", "abcdefghij");
    write_file(target, "XYZ");  // kept as it is: only the rest is asked for
    ASSERT_EQ(download("/f", 10), Status{});
    EXPECT_EQ(range_sent("/f"), "bytes=3-");
    EXPECT_EQ(read_file(target), "XYZdefghij");
    EXPECT_EQ(bytes_downloaded.load(), 1010u);
    EXPECT_EQ(own_bytes.load(), 10u);
    EXPECT_EQ(received.load(), 7u);  // the kept piece was not received now
}

// When the server sends the whole body despite the Range, the file is rewritten from byte 0: "XYZ"
// is gone and all 10 bytes count as received.
TEST_F(DownloadFile, RestartsWhenTheServerIgnoresTheRange) {
    server.set("/f", {.body = "abcdefghij", .honour_range = false});
    write_file(target, "XYZ");
    ASSERT_EQ(download("/f", 10), Status{});
    EXPECT_EQ(range_sent("/f"), "bytes=3-");
    EXPECT_EQ(read_file(target), "abcdefghij");
    EXPECT_EQ(bytes_downloaded.load(), 1010u);
    EXPECT_EQ(own_bytes.load(), 10u);
    EXPECT_EQ(received.load(), 10u);
}

TEST_F(DownloadFile, WholeFileWhenNothingToResume) {
    server.serve("/f", "abcdefghij");
    const struct {
        std::string on_disk;
        std::uint64_t expected;
    } cases[] = {{"", 10}, {"0123456789", 10}, {"0123456789AB", 10}, {"XYZ", 0}};
    for (const auto& c : cases) {
        write_file(target, c.on_disk);
        // Clearing the records lets range_sent's at(0) see this case's request rather than an
        // earlier one.
        server.clear_records();
        ASSERT_EQ(download("/f", c.expected), Status{});
        EXPECT_EQ(range_sent("/f"), std::nullopt) << c.on_disk.size() << " of " << c.expected;
        EXPECT_EQ(read_file(target), "abcdefghij");
    }
}

TEST_F(DownloadFile, CreatesMissingFolders) {
    const std::string content = testing::pseudo_random_bytes(300000);
    server.serve("/f", content);
    ASSERT_EQ(download("/f", content.size()), Status{});
    EXPECT_EQ(read_file(target), content);
    EXPECT_EQ(own_bytes.load(), content.size());
}

// A fresh download creates the file before the status is known, so a 404 leaves it empty. A
// resumed one leaves "XYZ" as it was, and own_bytes stays 0 because no body byte was written.
TEST_F(DownloadFile, RefusedStatusLeavesCreatedFileEmptyAndResumedFileKept) {
    server.respond("/missing", 404, "not here");
    auto fresh = download("/missing", 10);
    ASSERT_FALSE(fresh);
    EXPECT_EQ(fresh.error(), "Server returned 404 Not Found");
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);

    write_file(target, "XYZ");
    auto resumed = download("/missing", 10);
    ASSERT_FALSE(resumed);
    EXPECT_EQ(resumed.error(), "Server returned 404 Not Found");
    EXPECT_EQ(read_file(target), "XYZ");
    EXPECT_EQ(own_bytes.load(), 0u);
}

// A 204 with an expected size of 0 truncates the old 3-byte file to empty.
TEST_F(DownloadFile, NoContentIsAnEmptyFile) {
    server.respond("/empty", 204);
    write_file(target, "old");
    ASSERT_EQ(download("/empty", 0), Status{});
    EXPECT_EQ(fs::file_size(target), 0u);
}

// The server stops after 200000 of 1048576 bytes. own_bytes records all 200000 that arrived and
// the shared total becomes 201000, while the file may hold fewer bytes, but always a prefix of the
// content.
TEST_F(DownloadFile, BodyCutOffMidStream) {
    const std::string content = testing::pseudo_random_bytes(1 << 20);
    server.set("/f", {.body = content, .cut_after = 200000});
    auto result = download("/f", content.size());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Download error: ")) << result.error();
    // The counters keep what arrived; the file holds a prefix of it.
    EXPECT_EQ(own_bytes.load(), 200000u);
    EXPECT_EQ(bytes_downloaded.load(), 201000u);
    const std::string kept = read_file(target);
    EXPECT_LE(kept.size(), 200000u);
    EXPECT_EQ(kept, content.substr(0, kept.size()));
}

// A full disk: a body larger than the write buffer fails while it arrives and ends
// the transfer; a small one fails when the buffer is written out at the end.
TEST_F(DownloadFile, AFullDiskIsAWriteOrFlushError) {
    if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    struct Case {
        std::size_t size;
        const char* text;
    };
    const Case cases[] = {
        {200000, "Write error: No space left on device (os error 28)"},
        {100, "Flush error: No space left on device (os error 28)"},
    };
    for (const Case& c : cases) {
        server.serve("/f", brask::testing::pseudo_random_bytes(c.size, 5));
        // download_into writes into an already open Destination, which lets /dev/full stand as the
        // file.
        Destination full{UniqueFd(::open("/dev/full", O_WRONLY | O_CLOEXEC)), 0};
        EXPECT_EQ(download_into(*client, server.url("/f"), full, kNoSizeLimit, {bytes_downloaded, own_bytes}),
                  fail(c.text))
            << c.size;
    }
}

// The file never grows past its entry's size: an answer announcing more is
// refused before a byte is written; one that brings more without saying so
// stops at the size.
TEST_F(DownloadFile, ABodyLongerThanTheEntryStopsAtItsSize) {
    // The 1 MiB body far exceeds both the 1000-byte expected size and the 1000-byte limit.
    const std::string body = testing::pseudo_random_bytes(1 << 20, 9);
    server.serve("/announced", body);
    // Without a Content-Length the size cannot be refused up front, so the limit has to hold while
    // bytes arrive. The file still ends at most 1000 bytes long and is a prefix of the body.
    server.set("/unannounced", {.body = body, .send_content_length = false});
    for (const char* path : {"/announced", "/unannounced"}) {
        // Resetting own_bytes lets each path's count be checked alone against the limit.
        own_bytes = 0;
        const auto result = download_file_blocking(*client, server.url(path), install_path(dir.path(), "data/maps/town.bin"),
                                                   1000, 1000, {bytes_downloaded, own_bytes});
        EXPECT_EQ(result, fail("Download error: file larger than the expected 1000 bytes")) << path;
        EXPECT_LE(fs::file_size(target), 1000u) << path;
        EXPECT_EQ(read_file(target), body.substr(0, fs::file_size(target))) << path;
        EXPECT_LE(own_bytes.load(), 1000u) << path;
    }

    // A resumed piece counts: 3 bytes on disk and 8 more announced pass 10.
    server.serve("/f", "abcdefghijk");
    // A resumed request "bytes=3-" gets 8 announced bytes, and 3 + 8 = 11 > 10, so the request is
    // refused and "abc" is kept. With a limit of 11 the same transfer passes.
    write_file(target, "abc");
    EXPECT_EQ(download_file_blocking(*client, server.url("/f"), install_path(dir.path(), "data/maps/town.bin"), 11, 10,
                                     {bytes_downloaded, own_bytes}),
              fail("Download error: file larger than the expected 10 bytes"));
    EXPECT_EQ(read_file(target), "abc");
    // Exactly the size passes.
    EXPECT_EQ(download_file_blocking(*client, server.url("/f"), install_path(dir.path(), "data/maps/town.bin"), 11, 11,
                                     {bytes_downloaded, own_bytes}),
              Status{});
    EXPECT_EQ(read_file(target), "abcdefghijk");
}

// A destination that is a link leading outside is replaced by a regular file and
// never resumed into, however short the outside file is.
TEST_F(DownloadFile, ALinkLeadingOutsideIsReplacedNotResumed) {
    server.serve("/f", "abcdefghij");
    write_file(dir / "outside.txt", "XYZ");
    fs::create_directories(target.parent_path());
    fs::create_symlink("../../../outside.txt", target);
    // Even with the outside file's 3 bytes available, no Range is sent, and "XYZ" outside is left
    // unchanged.
    ASSERT_EQ(download("/f", 10), Status{});
    EXPECT_EQ(range_sent("/f"), std::nullopt);
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(read_file(target), "abcdefghij");
    EXPECT_EQ(read_file(dir / "outside.txt"), "XYZ");
}

TEST_F(DownloadFile, NoServerIsADownloadFailure) {
    // Nothing listens on port 1.
    auto result = download_file_blocking(*client, "http://127.0.0.1:1/f", target, 10, {bytes_downloaded, own_bytes});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Download failed: error sending request for url (http://127.0.0.1:1/f) → "))
        << result.error();
}

TEST_F(DownloadFile, ProgramsGetTheirRunBits) {
    // The literal is split after "\x7f" so that the hex escape does not swallow the 'E' that
    // follows; the body starts with the ELF header bytes.
    server.serve("/game", "\x7f" "ELF rest of a program");
    server.serve("/notes.txt", "plain text");
    const fs::path game = dir / "game";
    const fs::path notes = dir / "notes.txt";
    ASSERT_EQ(download_file_blocking(*client, server.url("/game"), game, 0, {bytes_downloaded, own_bytes}), Status{});
    ASSERT_EQ(download_file_blocking(*client, server.url("/notes.txt"), notes, 0, {bytes_downloaded, own_bytes}),
              Status{});
    // Only the download that begins with the ELF header gets owner execute.
    EXPECT_NE(fs::status(game).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(fs::status(notes).permissions() & fs::perms::owner_exec, fs::perms::none);
}

}  // namespace
}  // namespace brask::patcher
