// One download worker at a time, against the test server.
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <set>

#include "patch_fixture.hpp"
#include "patcher/download_worker.hpp"
#include "patcher/http_client.hpp"
#include "support/regex.hpp"
#include "support/test_http_server.hpp"

namespace brask::patcher {
namespace {

using brask::testing::Behaviour;
using brask::testing::Stall;
using brask::testing::TempDir;
using brask::testing::TestHttpServer;
using namespace testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Each test gets a fresh log capture, test HTTP server and temporary install folder. Shared
// download state points at the server's /files/ path for one planned file.
class DownloadWorker : public ::testing::Test {
protected:
    // planned is the total shown in the "[n/planned]" log prefixes. The 10ms retry pause keeps the
    // three attempts quick.
    DownloadShared shared_with(http::HttpClient client, std::uint32_t planned) {
        return DownloadShared{.install_dir = dir.path(),
                              .files_base_url = server.url("/files/"),
                              .planned_count = planned,
                              .client = std::move(client),
                              .retry_pause = 10ms};
    }
    static PatchFile entry_of(const GameFile& file) {
        // The manifest entry for a file: its name, byte size and xxh3 digest of its content.
        return PatchFile{.file_name = file.name, .size = file.content.size(), .hash = xxh3(file.content)};
    }
    static void run_worker(const PatchFile& entry, const DownloadShared& shared) {
        // Runs one worker to completion on the calling thread.
        runtime::block_on(download_worker(PlannedFile{entry}, shared));
    }
    std::vector<std::string> methods(const std::string& path) {
        std::vector<std::string> out;
        // HTTP methods in the order the server received them for one path.
        for (const auto& request : server.requests(path)) out.push_back(request.method);
        return out;
    }

    // Members are constructed in declaration order, and shared is built from server and dir, so it
    // must stay declared after them.
    LogLines log;
    TestHttpServer server;
    TempDir dir;
    DownloadShared shared = shared_with(*build_http_client(), 1);
};

TEST_F(DownloadWorker, ALaneStartingAfterAFailureDoesNothing) {
    const PatchFile entry{.file_name = "a.bin", .size = 1, .hash = 2};
    // The plan holds a file, but with failed already set the lane must not take it.
    shared.plan->files = {PlannedFile{entry}};
    shared.failed->store(true);
    runtime::block_on(download_lane(shared));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(shared.started_count->load(), 0u);
    // No permit was taken, so all three remain available.
    EXPECT_EQ(shared.permits->available(), 3u);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Progress counts in unpacked bytes: a compressed variant's bytes count for their
// share of the file's size, and a retry takes back exactly what its attempt added.
TEST_F(DownloadWorker, FailedAttemptsGiveTheirBytesBackBeforeTheNextOne) {
    const std::string plain = content_of(5000, 1);
    const std::string text = text_of(20000, 1);
    const std::string packed = zstd_compress(text);
    struct Case {
        const char* what;
        std::string content;  // the file the manifest names
        std::string path;     // what the server cuts off after 1000 bytes
        std::string body;
        std::uint64_t counted;  // the last attempt's share, which stays
        const char* left;       // what the last attempt leaves for the next run
    };
    const std::vector<Case> cases = {
        {"plain", plain, "/files/cut.bin", plain, 1000, "cut.bin"},
        {"variant", text, "/files/cut.bin.zst", packed, text.size() * 1000 / packed.size(), "cut.bin.zst"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        TestHttpServer files;
        LogLines lines;
        files.set(c.path, Behaviour{.body = c.body, .cut_after = 1000});
        DownloadShared one{.install_dir = folder.path(),
                           .files_base_url = files.url("/files/"),
                           .planned_count = 1,
                           .client = *build_http_client(),
                           .retry_pause = 10ms};
        // The preset 4000 stands for other workers. The final total shows that the earlier
        // attempts removed exactly their own bytes and only the last attempt's share remains.
        one.bytes_downloaded->store(4000);  // other workers' bytes

        run_worker(entry_of({"cut.bin", c.content}), one);
        EXPECT_EQ(one.bytes_downloaded->load(), 4000 + c.counted);
        EXPECT_TRUE(one.failed->load());
        EXPECT_EQ(one.files_done->load(), 0u);
        // Each of the three attempts logs an error, and a RETRY warning is logged only between
        // attempts, giving two.
        EXPECT_EQ(lines.count_containing("ERROR", "[1/1] Download error for cut.bin: Download error: "), 3u);
        EXPECT_EQ(lines.count_containing("WARN", "[1/1] RETRY "), 2u);
        auto stored = runtime::block_on(one.first_error->lock());
        ASSERT_TRUE(stored->has_value());
        EXPECT_THAT(**stored, ::testing::StartsWith("Download error: "));
        EXPECT_THAT(**stored, ::testing::EndsWith(" (after 3 retries)"));
        // Attempts 2 and 3 start over: no Range after the removal.
        for (const auto& request : files.requests(c.path)) EXPECT_FALSE(request.header("range"));
        // The last attempt's cut-off piece stays on disk under the name it was fetched by: the
        // plain name or the .zst name.
        EXPECT_TRUE(fs::exists(folder / c.left));
    }
}

TEST_F(DownloadWorker, AVariantThatFailsToDownloadIsRetriedWithAFreshProbe) {
    const GameFile file{"v.bin", content_of(3000, 2)};
    server.serve("/files/v.bin", file.content);
    // The variant exists, since HEAD answers, but every GET of it is cut off before any body byte.
    server.set("/files/v.bin.zst", Behaviour{.body = zstd_compress(file.content), .cut_after = 0});

    run_worker(entry_of(file), shared);
    // Each of the three attempts probes the variant again with HEAD before its GET instead of
    // reusing the first probe's answer.
    EXPECT_EQ(methods("/files/v.bin.zst"), (std::vector<std::string>{"HEAD", "GET", "HEAD", "GET", "HEAD", "GET"}));
    EXPECT_EQ(server.request_count("/files/v.bin"), 0u);  // no fallback once the variant exists
    EXPECT_TRUE(shared.failed->load());
}

TEST_F(DownloadWorker, AProbeWithoutAnswerFallsBackToThePlainFile) {
    const GameFile file{"p.bin", content_of(3000, 3)};
    server.serve("/files/p.bin", file.content);
    server.set("/files/p.bin.zst", Behaviour{.body = "", .stall = Stall::before_headers});
    // A 1s read timeout lets the stalled HEAD fail within about a second, so the worker moves on
    // to the plain file.
    auto impatient = http::HttpClient::create({.connect_timeout = 15s, .read_timeout = 1s});
    ASSERT_TRUE(impatient);
    shared = shared_with(*impatient, 1);

    run_worker(entry_of(file), shared);
    EXPECT_EQ(read_all(dir / "p.bin"), file.content);
    EXPECT_EQ(shared.files_done->load(), 1u);
    EXPECT_FALSE(shared.failed->load());
    // The failed probe is logged once at DEBUG, and the patcher logs no warning for it.
    EXPECT_EQ(log.count_containing("DEBUG", "  → .zst HEAD error ("), 1u);
    EXPECT_TRUE(log.patcher("WARN").empty());
}

// The digest is taken as the bytes are written; whichever way they came, it must be
// the digest of the whole file on disk.
TEST_F(DownloadWorker, VerifiesTheWholeFileWhateverWayItsBytesCame) {
    const std::string content = content_of(200000, 7);
    const std::string other = content_of(200000, 8);
    struct Case {
        const char* what;
        // Written to f.bin before the run, so the worker may resume from it with a Range request.
        std::optional<std::string> kept;  // already on disk before the run
        Behaviour plain;
        std::optional<std::string> variant;
        // The content whose digest the first attempt reports as a mismatch; none: it is verified.
        std::optional<std::string> first_mismatch;
    };
    const std::vector<Case> cases = {
        {"plain", {}, {.body = content}, {}, {}},
        {"plain, other bytes served", {}, {.body = other}, {}, other},
        {"kept piece resumed", content.substr(0, 70000), {.body = content}, {}, {}},
        {"wrong kept piece resumed", other.substr(0, 70000), {.body = content}, {},
         other.substr(0, 70000) + content.substr(70000)},
        {"kept piece, whole file sent", other.substr(0, 70000), {.body = content, .honour_range = false}, {}, {}},
        {"variant in two frames", {}, {}, zstd_compress(content.substr(0, 1000)) + zstd_compress(content.substr(1000)),
         {}},
        {"variant of other bytes", {}, {}, zstd_compress(other), other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        TestHttpServer files;
        LogLines lines;
        if (c.kept) brask::testing::write_file(folder / "f.bin", *c.kept);
        files.set("/files/f.bin", c.plain);
        if (c.variant) files.serve("/files/f.bin.zst", *c.variant);
        DownloadShared one{.install_dir = folder.path(),
                           .files_base_url = files.url("/files/"),
                           .planned_count = 1,
                           .client = *build_http_client(),
                           .retry_pause = 10ms};

        run_worker(PatchFile{.file_name = "f.bin", .size = content.size(), .hash = xxh3(content)}, one);
        const auto mismatches = lines.patcher("ERROR");
        if (c.first_mismatch) {
            ASSERT_FALSE(mismatches.empty());
            // Only the first ERROR is checked. Its "got" digest shows which bytes were hashed,
            // e.g. the wrong kept 70000 bytes followed by the served rest.
            EXPECT_THAT(mismatches.front(), ::testing::EndsWith(fmt::format("Hash mismatch for f.bin (expected {:016x}, got {:016x})",
                                                                 xxh3(content), xxh3(*c.first_mismatch))));
        } else {
            EXPECT_THAT(mismatches, ::testing::IsEmpty());
        }
        // A wrong kept piece costs one attempt; the next starts over.
        const bool served_right = c.plain.body != other && c.variant != zstd_compress(other);
        EXPECT_EQ(one.files_done->load(), served_right ? 1u : 0u);
        if (served_right) {
            EXPECT_EQ(read_all(folder / "f.bin"), content);
            // A verified file counts for its size, however its bytes came.
            EXPECT_EQ(one.bytes_downloaded->load(), content.size());
        }
    }
}

// Once a file has failed for good, a lane starts no other: the run can only
// fail, and what it would fetch on would keep the player waiting behind a bar
// that no longer moves.
TEST_F(DownloadWorker, ALaneStartsNoFileOnceOneHasFailedForGood) {
    std::vector<GameFile> files;
    std::vector<PatchFile> entries;
    // f00 is the first planned file and the only one not served; it is answered with 404.
    for (unsigned i = 0; i < 12; ++i) {
        files.push_back({fmt::format("f{:02}.bin", i), content_of(3000, i)});
        entries.push_back(entry_of(files.back()));
        if (i > 0) server.serve("/files/" + files.back().name, files.back().content);
    }
    server.respond("/files/f00.bin", 404);
    shared = shared_with(*build_http_client(), 12);
    for (const PatchFile& entry : entries) shared.plan->files.push_back({entry});

    runtime::block_on(download_lane(shared));

    EXPECT_TRUE(shared.failed->load());
    // Only f00 was ever started, so the lane stopped after that file failed for the last time.
    EXPECT_EQ(shared.started_count->load(), 1u);
    EXPECT_EQ(shared.files_done->load(), 0u);
    EXPECT_EQ(log.count_containing("ERROR", "[1/12] FAIL f00.bin after 3 retries: Server returned 404 Not Found"), 1u);
    EXPECT_EQ(log.count_containing("INFO", "] START "), 1u);
    // Every request the server saw was for f00, its variant included.
    for (const auto& request : server.requests()) EXPECT_THAT(request.path, ::testing::StartsWith("/files/f00.bin"));
    for (std::size_t i = 1; i < files.size(); ++i) EXPECT_FALSE(fs::exists(dir / files[i].name)) << files[i].name;
    // All permits are returned after the failure.
    EXPECT_EQ(shared.permits->available(), static_cast<std::size_t>(kDownloadPermits));
}

TEST_F(DownloadWorker, NoMoreThanThreeFilesAreUnderWayAtOnce) {
    constexpr std::uint32_t kFiles = 10;
    shared = shared_with(*build_http_client(), kFiles);
    // The planned files refer to these entries, so entries is complete before planned is built and
    // stays alive until every worker has joined.
    std::vector<PatchFile> entries;  // the workers borrow them
    for (std::uint32_t i = 0; i < kFiles; ++i) {
        const GameFile file{fmt::format("f{}.bin", i), content_of(64 * 1024, i)};
        // 64 KiB sent in 8 KiB chunks with 5ms between them keeps each download open for about
        // 40ms, long enough for the workers to overlap.
        server.set("/files/" + file.name, Behaviour{.body = file.content, .chunk_delay = 5ms, .chunk_size = 8192});
        entries.push_back(entry_of(file));
    }
    std::vector<PlannedFile> planned;
    for (const PatchFile& entry : entries) planned.push_back({entry});
    std::vector<runtime::JoinHandle<void>> workers;
    // All ten workers are spawned at once, so only the permits limit how many run together.
    for (const PlannedFile& file : planned) workers.push_back(runtime::spawn(download_worker(file, shared)));
    for (auto& worker : workers) ASSERT_TRUE(runtime::block_on(worker.join()));
    EXPECT_EQ(shared.files_done->load(), kFiles);

    // Replays the INFO log: each START opens a file and each OK closes one, so the peak count of
    // open files is what the permits allowed.
    int under_way = 0;
    int most = 0;
    std::set<int> indexes;
    const std::regex start(R"(^\[(\d+)/10\] START )");
    for (const auto& line : log.patcher("INFO")) {
        std::smatch match;
        if (std::regex_search(line, match, start)) {
            indexes.insert(std::stoi(match[1]));
            most = std::max(most, ++under_way);
        } else if (line.find("] OK ") != std::string::npos) {
            --under_way;
        }
    }
    // A peak of exactly 3 shows the limit was both reached and never exceeded.
    EXPECT_EQ(most, 3);
    EXPECT_EQ(indexes.size(), kFiles);
    // With ten distinct indexes ranging from 1 to 10, every worker took its own place in the
    // count.
    EXPECT_EQ(*indexes.begin(), 1);
    EXPECT_EQ(*indexes.rbegin(), 10);
}

}  // namespace
}  // namespace brask::patcher
