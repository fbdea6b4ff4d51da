/*
 * Tests the installer download and the progress events it reports. A local HTTP server serves
 * bodies in timed chunks, a fixture downloads them into numbered files in a temporary folder, and
 * each emitted event is recorded as text. The fixture also checks that the BLAKE2b-512 digest the
 * download returns, taken as the bytes arrived, equals the digest of the bytes that ended up on
 * disk. Further tests drive the progress callbacks directly to show how totals are kept and that a
 * throwing emitter is swallowed.
 */
#include "self_update/self_update.hpp"
#include "self_update/download.hpp"

#include <sodium.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/test_http_server.hpp"

namespace brask::self_update {
namespace {

using namespace std::chrono_literals;
using ::testing::StartsWith;

struct Recorded {
    std::vector<std::string> events;  // "<name> <payload>"
    EmitEvent emit() {
        // The lambda captures this, so the Recorded must outlive every callback built from it; the
        // fixture and each test hold it for their whole run.
        return [this](std::string_view name, std::string_view payload) {
            events.push_back(std::string(name) + " " + std::string(payload));
        };
    }
};

// The BLAKE2b-512 digest of `bytes`, in one go.
std::string blake2b_512(std::string_view bytes) {
    // crypto_generichash_BYTES_MAX is 64 bytes, the full 512-bit output; a null key with length
    // zero makes the hash unkeyed.
    std::string digest(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(),
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, 0);
    return digest;
}

class SelfUpdateDownload : public ::testing::Test {
protected:
    testing::TestHttpServer server;
    UpdaterSetup setup{.product_name = "Brask", .current_version = {0, 2, 25}};
    Recorded recorded;
    testing::TempDir folder;
    int downloads = 0;

    // The bytes written to the download's file, whose digest, taken as they
    // arrived, must be theirs.
    Result<std::string> download(std::string path) {
        ProgressCallbacks progress = progress_callbacks(recorded.emit());
        Update update{"0.2.26", server.url(path), "unused"};
        // Each call writes to a fresh file named by a running count (1, 2, ...), so a second
        // download in one test never reads back the first one's bytes.
        const auto file = folder / std::to_string(++downloads);
        auto downloaded = download_installer(setup, update, file, progress.on_chunk, progress.on_done);
        if (!downloaded) return fail(downloaded.error());
        std::string bytes = testing::read_file(file);
        // Compares the digest taken while the bytes arrived with one taken afresh over the file,
        // so a chunk lost or written twice would show here.
        EXPECT_EQ(downloaded->blake2b_512, blake2b_512(bytes));
        return bytes;
    }
};

TEST_F(SelfUpdateDownload, OneEventPerChunkThenDone) {
    // Pauses between the pieces make each arrive as a chunk of its own.
    server.set("/i.AppImage", {.body = "0123456789", .chunk_delay = 100ms, .chunk_size = 4});
    // Ten bytes in chunks of four arrive as 4, 4 and 2, so the reported counts are the running
    // sums 4, 8 and 10.
    auto bytes = download("/i.AppImage");
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, "0123456789");
    EXPECT_EQ(recorded.events, (std::vector<std::string>{
                                   R"(self-update-progress {"done":false,"downloaded":4,"total":10})",
                                   R"(self-update-progress {"done":false,"downloaded":8,"total":10})",
                                   R"(self-update-progress {"done":false,"downloaded":10,"total":10})",
                                   R"(self-update-progress {"done":true})",
                               }));
    auto requests = server.requests("/i.AppImage");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("accept"), "application/octet-stream");
    // The user agent carries the current version from setup, 0.2.25, not the version being
    // downloaded.
    EXPECT_EQ(requests[0].header("user-agent"), "brask-updater/0.2.25");
}

TEST_F(SelfUpdateDownload, WithoutContentLengthTheTotalStaysZero) {
    server.set("/i.AppImage",
               {.body = "0123456789", .chunk_delay = 100ms, .chunk_size = 4, .send_content_length = false});
    auto bytes = download("/i.AppImage");
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, "0123456789");
    EXPECT_EQ(recorded.events, (std::vector<std::string>{
                                   R"(self-update-progress {"done":false,"downloaded":4,"total":0})",
                                   R"(self-update-progress {"done":false,"downloaded":8,"total":0})",
                                   R"(self-update-progress {"done":false,"downloaded":10,"total":0})",
                                   R"(self-update-progress {"done":true})",
                               }));
}

TEST_F(SelfUpdateDownload, FailuresSendNoDoneEvent) {
    server.respond("/missing", 404, "not here");
    auto missing = download("/missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Download request failed with status: 404 Not Found");
    // A bad status fails before any body is read, so not even a progress event is sent.
    EXPECT_TRUE(recorded.events.empty());

    server.set("/cut", {.body = std::string(100, 'x'), .cut_after = 40});
    auto cut = download("/cut");
    ASSERT_FALSE(cut);
    EXPECT_THAT(cut.error(), StartsWith("error reading response body: "));
    ASSERT_FALSE(recorded.events.empty());
    // The body is cut after 40 of its 100 announced bytes: the last event reports 40 of 100, and
    // no done event follows.
    EXPECT_EQ(recorded.events.back(), R"(self-update-progress {"done":false,"downloaded":40,"total":100})");
}

TEST(SelfUpdateProgress, EmissionFailuresAreIgnored) {
    ProgressCallbacks progress = progress_callbacks([](std::string_view, const nlohmann::json&) {
        throw std::runtime_error("no listener");
    });
    EXPECT_NO_THROW(progress.on_chunk(3, std::nullopt));
    EXPECT_NO_THROW(progress.on_done());
}

// Counts add up, 2 + 3 + 4 = 9, and the total of 9 announced with the second chunk is kept when
// the third announces none.
TEST(SelfUpdateProgress, ALaterAnnouncedTotalIsKept) {
    Recorded recorded;
    ProgressCallbacks progress = progress_callbacks(recorded.emit());
    progress.on_chunk(2, std::nullopt);
    progress.on_chunk(3, 9);
    progress.on_chunk(4, std::nullopt);
    EXPECT_EQ(recorded.events.back(), R"(self-update-progress {"done":false,"downloaded":9,"total":9})");
}

}  // namespace
}  // namespace brask::self_update
