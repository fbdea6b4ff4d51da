// Whole patch runs against the test server: what lands on disk, what the page
// sees, what the log says and what the command answers.
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <thread>

#include "patch_fixture.hpp"
#include "patcher/free_space.hpp"
#include "patcher/pre_flight.hpp"
#include "runtime/task.hpp"
#include "support/test_http_server.hpp"

namespace brask::patcher {
namespace {

using brask::testing::Behaviour;
using brask::testing::TempDir;
using brask::testing::TestHttpServer;
using brask::testing::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace testing;
namespace fs = std::filesystem;

// Members are built in declaration order, which the fixture relies on: `settings` reads the
// address of the `server` above it, and `state` takes `install`. `install` is `dir/app`, and
// nothing creates it until a test writes a file there or a run does.
class PatchRun : public ::testing::Test {
protected:
    // Serves the files under /files/ and their manifest.
    void publish(const std::vector<GameFile>& files) { publish_game(server, files, files); }
    // A failed `set` ends only this helper and marks the test failed; the calling test goes on
    // with whatever delete list was there before.
    void set_delete_list(std::vector<std::string> names) {
        ASSERT_TRUE(state.remote_config.set(with_delete_list(std::move(names))));
    }
    // `run` blocks on `run_patch` and returns its `PatchResult`. `command` goes through
    // `start_patching`, which returns that result as JSON text.
    Result<PatchResult> run() { return runtime::block_on(run_patch(recorder.host(), state, settings)); }
    Result<std::string> command() { return runtime::block_on(start_patching(recorder.host(), state, settings)); }
    // Counts only GET requests, because the server also records HEAD probes for `.zst` variants
    // (see the HEAD check in the compressed-variant test). `request_count` counts every method.
    std::size_t gets(const std::string& path) {
        std::size_t n = 0;
        for (const auto& request : server.requests(path)) n += request.method == "GET";
        return n;
    }

    LogLines log;
    TestHttpServer server;
    TempDir dir;
    fs::path install = dir / "app";
    AppState state{install};
    Recorder recorder;
    PatchSettings settings = test_settings(server.base_url());
};

// The names cover a backslash separator, a space and '#' in one path, a 5-byte file and an empty
// one. The total is 70000 + 200000 + 5 + 0 = 270005 bytes.
TEST_F(PatchRun, FreshInstallDownloadsVerifiesAndReportsInOrder) {
    const std::vector<GameFile> files = {{"Brask.exe", content_of(70000, 1)},
                                         {"data\\maps\\town.bin", content_of(200000, 2)},
                                         {"sound/my song #1.ogg", content_of(5, 3)},
                                         {"empty.txt", ""}};
    publish(files);

    const auto answer = command();
    ASSERT_TRUE(answer) << answer.error();
    // The JSON keys come in a fixed order, so the command's answer can be compared as exact text.
    EXPECT_EQ(*answer, R"({"success":true,"message":"Updated 4 of 4 files.","files_updated":4,"files_total":4})");
    for (const auto& file : files) {
        std::string local = file.name;
        std::replace(local.begin(), local.end(), '\\', '/');
        EXPECT_EQ(read_all(install / local), file.content) << file.name;
    }
    EXPECT_EQ(gets("/files/sound/my song #1.ogg"), 1u);

    // `status_sequence` collapses repeated statuses, so this checks only the order of the phases,
    // not how many events each phase sent.
    EXPECT_THAT(recorder.status_sequence(), ElementsAre("checking", "downloading", "complete"));
    const auto events = recorder.raw_payloads();
    // The first event is sent before the manifest is known, so every count in it is zero.
    EXPECT_EQ(events.front(), R"({"status":"checking","current_file":"","files_total":0,"files_done":0,)"
                              R"("bytes_downloaded":0,"bytes_total":0,"speed_bps":0,"percent":0.0,"eta_seconds":0})");
    EXPECT_EQ(events.back(), R"({"status":"complete","current_file":"","files_total":4,"files_done":4,)"
                             R"("bytes_downloaded":0,"bytes_total":0,"speed_bps":0,"percent":100.0,"eta_seconds":0})");
    const auto payloads = recorder.payloads();
    // The search runs from the end to find the last "downloading" payload, which must already hold
    // the final byte counts.
    const auto last_download = std::find_if(payloads.rbegin(), payloads.rend(),
                                            [](const auto& p) { return p["status"] == "downloading"; });
    ASSERT_NE(last_download, payloads.rend());
    EXPECT_EQ((*last_download)["files_done"], 4);
    // 270005 is the sum of the four file sizes, so every byte was counted exactly once.
    EXPECT_EQ((*last_download)["bytes_downloaded"], 270005);
    EXPECT_EQ((*last_download)["bytes_total"], 270005);
    EXPECT_EQ((*last_download)["percent"], 100.0);

    // -1 is the Recorder's mark for hiding the task-bar progress, so the bar must be hidden at the
    // end.
    EXPECT_EQ(recorder.taskbar().back(), -1);
    EXPECT_EQ(state.patching.get(), false);

    // `IsSupersetOf` lets other INFO lines appear in any order. The plan line turns 270005 bytes
    // into 270005 / 1048576 ≈ 0.2575, printed as "0.26 MB".
    EXPECT_THAT(log.patcher("INFO"),
                ::testing::IsSupersetOf({"Patcher v0.2.25 starting on channel 'test' against " + server.base_url(),
                                         std::string("Manifest fetched (4 files)"), std::string("Manifest loaded: 4 files"),
                                         std::string("4 files need updating"),
                                         std::string("Download plan: 4 files, 0.26 MB total (270005 bytes)"),
                                         std::string("Patching complete: updated 4 of 4 files")}));
    // Each file logs exactly one START and one OK. The "[4/4]" index appears once, on the fourth
    // file started.
    EXPECT_EQ(log.count_containing("INFO", "] START "), 4u);
    EXPECT_EQ(log.count_containing("INFO", "] OK "), 4u);
    EXPECT_EQ(log.count_containing("INFO", "[4/4] START"), 1u);
    // A zero-byte file still gets START and OK lines, with its size shown as "0.00 MB".
    EXPECT_EQ(log.count_containing("INFO", "START empty.txt (0.00 MB, 0 bytes)"), 1u);
    EXPECT_EQ(log.count_containing("INFO", "OK empty.txt in "), 1u);
}

// The local `changed.bin` has the same length but other bytes, so it can only be found stale by
// its content, not its size. The delete list mixes a real file, a path out of the folder, a name
// that does not exist and a folder.
TEST_F(PatchRun, FetchesOnlyChangedAndMissingFilesThenAppliesTheDeleteList) {
    const std::vector<GameFile> files = {
        {"changed.bin", content_of(1000, 1)}, {"missing.bin", content_of(2000, 2)}, {"current.bin", content_of(3000, 3)}};
    publish(files);
    write_file(install / "changed.bin", content_of(1000, 9));  // same length, other bytes
    write_file(install / "current.bin", files[2].content);
    write_file(install / "old.dat", "x");
    write_file(install / "keep/folder.dat/inside", "x");
    write_file(dir / "outside.dat", "x");
    set_delete_list({"old.dat", "../outside.dat", "never-there.dat", "keep/folder.dat"});

    const auto answer = run();
    ASSERT_TRUE(answer) << answer.error();
    // The fields are success, message, files updated and files total.
    EXPECT_EQ(*answer, (PatchResult{true, "Updated 2 of 3 files.", 2, 3}));
    EXPECT_EQ(gets("/files/changed.bin"), 1u);
    EXPECT_EQ(gets("/files/missing.bin"), 1u);
    // Zero requests of any method: a file already current is not even probed for a `.zst` variant.
    EXPECT_EQ(server.request_count("/files/current.bin"), 0u);
    for (const auto& file : files) EXPECT_EQ(read_all(install / file.name), file.content);

    EXPECT_FALSE(fs::exists(install / "old.dat"));
    EXPECT_TRUE(fs::exists(dir / "outside.dat"));
    EXPECT_TRUE(fs::exists(install / "keep/folder.dat/inside"));
    // The skipped delete entries (outside, missing, folder) log nothing at ERROR or WARN.
    EXPECT_TRUE(log.patcher("ERROR").empty());
    EXPECT_TRUE(log.patcher("WARN").empty());
}

// A maker who brings back a file that an older version removed may leave it on
// the delete list: the run keeps it, however the list spells its name, and says
// so once per entry; every other entry is removed.
TEST_F(PatchRun, TheDeleteListSparesTheFilesOfTheManifest) {
    // The delete list names all three manifest files, spelled with "./", with a backslash and
    // plainly. `old.dat` is its only entry outside the manifest.
    const std::vector<GameFile> files = {
        {"pack.bin.zst", content_of(1000, 1)}, {"lib/extra.dll", content_of(2000, 2)}, {"new.bin", content_of(3000, 3)}};
    publish(files);
    write_file(install / "old.dat", "x");
    set_delete_list({"./pack.bin.zst", "lib\\extra.dll", "old.dat", "new.bin"});

    // The first run downloads all three files; the second finds them current.
    for (const char* expected : {"Updated 3 of 3 files.", "All files are up to date."}) {
        const auto answer = run();
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->message, expected);
    }
    for (const auto& file : files) EXPECT_EQ(read_all(install / file.name), file.content) << file.name;
    EXPECT_FALSE(fs::exists(install / "old.dat"));
    // Exactly three warnings over both runs: the second run, which downloads nothing, logs none.
    EXPECT_THAT(log.patcher("WARN"),
                ElementsAre("Not deleting ./pack.bin.zst: the delete list names a file of the manifest",
                            "Not deleting lib\\extra.dll: the delete list names a file of the manifest",
                            "Not deleting new.bin: the delete list names a file of the manifest"));
}

// 300000 repeated letters compress well, and only the packed file is given a `.zst` on the server.
TEST_F(PatchRun, FetchesTheCompressedVariantWhenTheServerHasOne) {
    const GameFile packed{"data/packed.bin", std::string(300000, 'a') + content_of(1000, 4)};
    const GameFile plain{"plain.bin", content_of(4000, 5)};
    publish({packed, plain});
    const std::string compressed = zstd_compress(packed.content);
    server.serve("/files/data/packed.bin.zst", compressed);

    const auto answer = run();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(read_all(install / packed.name), packed.content);
    EXPECT_EQ(read_all(install / plain.name), plain.content);
    // The compressed download is unpacked in place of the entry, and no `.zst` file is left
    // behind.
    EXPECT_FALSE(fs::exists(install / "data/packed.bin.zst"));
    // Zero requests of any method on the plain path: once the variant is found, the plain file is
    // never asked for.
    EXPECT_EQ(server.request_count("/files/data/packed.bin"), 0u);
    EXPECT_EQ(gets("/files/data/packed.bin.zst"), 1u);
    // For `plain.bin` the first request is the HEAD probe of its variant. The 404 it gets leads to
    // one plain GET.
    EXPECT_EQ(server.requests("/files/plain.bin.zst").at(0).method, "HEAD");
    EXPECT_EQ(gets("/files/plain.bin"), 1u);
    EXPECT_TRUE(log.patcher("WARN").empty());  // the missing variant is no retry

    // Progress counts in the units of its total, the unpacked sizes.
    const auto payloads = recorder.payloads();
    const auto last = std::find_if(payloads.rbegin(), payloads.rend(),
                                   [](const auto& p) { return p["status"] == "downloading"; });
    ASSERT_NE(last, payloads.rend());
    // Progress counts unpacked sizes: 301000 + 4000 = 305000, not the compressed length.
    EXPECT_EQ((*last)["bytes_downloaded"], packed.content.size() + plain.content.size());
    // Both probe outcomes are logged once at DEBUG, each with its exact text.
    EXPECT_EQ(log.count_containing("DEBUG", "  → .zst HEAD 404 Not Found, falling back to uncompressed"), 1u);
    EXPECT_EQ(log.count_containing("DEBUG", fmt::format("  → .zst available, size=Some({})", compressed.size())), 1u);
}

// Compressed variants come down slowly enough for several events; one of them
// resumes a wrong piece left by an earlier run, fails to unpack and is fetched
// again. The bar moves in unpacked bytes: it only goes back when the retry takes
// its attempt's bytes back, never passes the total, and ends on it.
TEST_F(PatchRun, ProgressOverCompressedDownloadsEndsOnTheTotal) {
    // Five 200000-byte sixteen-letter texts compress to a little over half their size. `plain.bin`
    // has no variant, because the loop below stops before the last file.
    std::vector<GameFile> files;
    for (unsigned i = 0; i < 5; ++i) files.push_back({fmt::format("text{}.txt", i), text_of(200000, i)});
    files.push_back({"plain.bin", content_of(60000, 9)});
    publish(files);
    for (std::size_t i = 0; i + 1 < files.size(); ++i) {
        // The 30 ms delay between chunks spreads each compressed download over several progress
        // events.
        server.set("/files/" + files[i].name + ".zst",
                   Behaviour{.body = zstd_compress(files[i].content), .chunk_delay = std::chrono::milliseconds(30)});
    }
    // A leftover `text0.txt.zst` of 1000 'x' bytes is resumed, fails to unpack, and forces exactly
    // one retry of `text0.txt`.
    write_file(install / "text0.txt.zst", std::string(1000, 'x'));
    // total = 5 × 200000 + 60000 = 1060000. Every "downloading" event must report this total.
    std::uint64_t total = 0;
    for (const auto& file : files) total += file.content.size();

    const auto answer = run();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->files_updated, files.size());
    EXPECT_EQ(log.count_containing("WARN", "] RETRY 2/3 for text0.txt"), 1u);
    EXPECT_THAT(recorder.status_sequence(), ElementsAre("checking", "downloading", "complete"));

    std::vector<std::uint64_t> counted;
    for (const auto& payload : recorder.payloads()) {
        if (payload["status"] != "downloading") continue;
        EXPECT_EQ(payload["bytes_total"], total);
        counted.push_back(payload["bytes_downloaded"]);
    }
    ASSERT_GE(counted.size(), 2u);
    int steps_back = 0;
    // A step back is allowed only once, and by no more than `text0.txt`'s 200000 unpacked bytes:
    // the amount its failed attempt had counted.
    for (std::size_t i = 0; i < counted.size(); ++i) {
        EXPECT_LE(counted[i], total) << i;
        if (i > 0 && counted[i] < counted[i - 1]) {
            ++steps_back;
            EXPECT_LE(counted[i - 1] - counted[i], files[0].content.size()) << i;
        }
    }
    EXPECT_LE(steps_back, 1);
    EXPECT_EQ(counted.back(), total);
    EXPECT_EQ(recorder.payloads().back()["status"], "complete");
}

// A manifest that names both "<name>" and "<name>.zst" (as one made by listing
// the server's files folder does) keeps both: "<name>" is fetched plain, so its
// download neither writes nor removes the other entry's file, nor takes that
// file for its own compressed form.
TEST_F(PatchRun, ANameWhoseCompressedFormIsAnotherEntryIsFetchedPlain) {
    // The cases differ in what the `.zst`-named entry holds and in how the two names are spelled.
    const std::string pack = text_of(300000, 1);
    struct Case {
        const char* what;
        std::string plain_name, variant_name;
        std::string variant_content;
    };
    const std::vector<Case> cases = {
        {"the entry holds the compressed bytes", "pack.bin", "pack.bin.zst", zstd_compress(pack)},
        {"the entry is an unrelated game file", "pack.bin", "pack.bin.zst", content_of(5000, 2)},
        {"the names differ in their separators", "data\\pack.bin", "data/./pack.bin.zst", zstd_compress(pack)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(install);
        server.clear_records();
        const std::vector<GameFile> files = {{c.plain_name, pack}, {c.variant_name, c.variant_content}};
        publish(files);
        // The variant path is built from the name `install_path` gives the plain entry. It is also
        // served directly, so a probe by the plain entry would find something there.
        const std::string variant_path = "/files/" + install_path("", c.plain_name).name + ".zst";
        server.serve(variant_path, c.variant_content);
        const std::string noted = fmt::format("{} is fetched uncompressed", c.plain_name);
        // The log is shared by all cases of this test, so counts are taken before each run and
        // compared as differences.
        const std::size_t retries_before = log.count_containing("WARN", "RETRY");
        const std::size_t noted_before = log.count_containing("DEBUG", noted);

        const auto answer = run();
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->message, "Updated 2 of 2 files.");
        for (const GameFile& file : files) {
            // `EXPECT_TRUE` with `==` keeps a failure message to the file name instead of printing
            // 300000-byte contents.
            EXPECT_TRUE(read_all(install / install_path("", file.name).name) == file.content) << file.name;
        }
        std::vector<std::string> methods;
        for (const auto& request : server.requests(variant_path)) methods.push_back(request.method);
        // A single GET and no HEAD: the `.zst` path is fetched only as its own entry, never probed
        // for the plain one.
        EXPECT_THAT(methods, ElementsAre("GET")) << "fetched once, as the entry it is";
        EXPECT_EQ(log.count_containing("WARN", "RETRY"), retries_before);
        EXPECT_EQ(log.count_containing("DEBUG", noted), noted_before + 1);

        // The second run checks that each entry's file on disk matches its own hash.
        const auto again = run();
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(again->message, "All files are up to date.");
    }
}

// A run resumed after an interruption counts the pieces kept on disk at once,
// but its speed, and the time left, come from what arrives over the network.
TEST_F(PatchRun, SpeedCountsOnlyTheBytesReceived) {
    // Each file keeps 1600000 of its 2000000 bytes, so only 2 × 400000 bytes arrive over the
    // network.
    constexpr std::size_t kSize = 2000000;
    constexpr std::size_t kKept = 1600000;
    const std::vector<GameFile> files = {{"one.bin", content_of(kSize, 1)}, {"two.bin", content_of(kSize, 2)}};
    publish(files);
    for (const GameFile& file : files) {
        // At most 8 KiB each 40 ms: about 200 kB/s a file, 400 kB/s in all.
        server.set("/files/" + file.name,
                   Behaviour{.body = file.content, .chunk_delay = std::chrono::milliseconds(40), .chunk_size = 8192});
        // Writing the first kKept bytes gives the run a partial file to resume.
        write_file(install / file.name, file.content.substr(0, kKept));
    }

    const auto answer = run();
    ASSERT_TRUE(answer) << answer.error();
    // `one.bin` is fetched with a single GET, so the kept bytes are resumed rather than restarted.
    EXPECT_EQ(gets("/files/one.bin"), 1u);
    bool measured = false;
    for (const auto& payload : recorder.payloads()) {
        if (payload["status"] != "downloading") continue;
        const std::uint64_t speed = payload["speed_bps"];
        // However the intervals fall, 1 MB/s is far beyond the server's pace;
        // counting the kept 3.2 MB in one interval gives ten times that.
        EXPECT_LT(speed, 1000000u) << payload.dump();
        // Zero speed means no interval has been measured yet. The event after both files finish is
        // skipped too.
        if (speed == 0 || payload["files_done"] == 2) continue;
        measured = true;
        // The time left is the bytes still missing divided by the speed, rounded down. For
        // example, 3400000 bytes done at 400000 B/s leaves 600000 bytes, so eta_seconds is 1.
        const std::uint64_t left = 2 * kSize - payload["bytes_downloaded"].get<std::uint64_t>();
        EXPECT_EQ(payload["eta_seconds"], left / speed) << payload.dump();
    }
    EXPECT_TRUE(measured);
}

TEST_F(PatchRun, AnEmptyManifestIsUpToDateAtOnce) {
    server.serve("/files.json", "[]");
    write_file(install / "old.dat", "x");
    set_delete_list({"old.dat"});

    const auto answer = command();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, R"({"success":true,"message":"All files are up to date.","files_updated":0,"files_total":0})");
    const auto events = recorder.raw_payloads();
    // Three events: the opening "checking" at zero, a "checking" at 100 percent with no files, and
    // "complete".
    ASSERT_EQ(events.size(), 3u);
    EXPECT_THAT(events[1], HasSubstr(R"("status":"checking","current_file":"","files_total":0,"files_done":0,)"));
    EXPECT_THAT(events[1], HasSubstr(R"("percent":100.0)"));
    EXPECT_EQ(events[2], R"({"status":"complete","current_file":"","files_total":0,"files_done":0,)"
                         R"("bytes_downloaded":0,"bytes_total":0,"speed_bps":0,"percent":100.0,"eta_seconds":0})");
    EXPECT_TRUE(fs::exists(install / "old.dat"));  // nothing downloaded: the list stays unapplied
}

TEST_F(PatchRun, UnsafeNamesAreSkippedWithAWarningButCounted) {
    // Two names are unsafe, one climbing out with "..", one a drive path. Only the three safe ones
    // are served, and their local copies already match.
    const std::vector<GameFile> files = {{"a.bin", "a"}, {"../evil.bin", "e"}, {"b.bin", "b"},
                                         {"C:\\evil.bin", "e"}, {"c.bin", "c"}};
    publish({files[0], files[2], files[4]});
    server.serve("/files.json", manifest_of(files));
    for (const auto& name : {"a.bin", "b.bin", "c.bin"}) write_file(install / name, std::string(1, name[0]));

    const auto answer = run();
    ASSERT_TRUE(answer) << answer.error();
    // Nothing needed updating, yet the total counts all five entries, the skipped ones included.
    EXPECT_EQ(*answer, (PatchResult{true, "All files are up to date.", 0, 5}));
    EXPECT_THAT(log.patcher("WARN"),
                ElementsAre("Skipping unsafe filename: ../evil.bin", "Skipping unsafe filename: C:\\evil.bin"));
    const auto payloads = recorder.payloads();
    EXPECT_EQ(payloads[payloads.size() - 2]["files_total"], 3);  // the check covered the safe three
    EXPECT_EQ(payloads.back()["files_total"], 5);
    // The ".." entry left nothing beside the install folder.
    EXPECT_FALSE(fs::exists(dir / "evil.bin"));
}

TEST_F(PatchRun, AWorkerThatGivesUpFailsTheRunAfterEveryOtherFinished) {
    const GameFile good{"good.bin", content_of(50000, 1)};
    const GameFile bad{"bad.bin", content_of(1000, 2)};
    publish({good, bad});
    // The served body never matches the manifest's hash, so every attempt fails.
    server.serve("/files/bad.bin", content_of(1000, 3));  // never the manifest's digest
    write_file(install / "old.dat", "x");
    set_delete_list({"old.dat"});

    const auto answer = run();
    // Both digests are printed as 16 hex digits. The final answer adds " (after 3 retries)".
    const std::string mismatch = fmt::format("Hash mismatch for bad.bin (expected {:016x}, got {:016x})",
                                             xxh3(bad.content), xxh3(content_of(1000, 3)));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), mismatch + " (after 3 retries)");

    // Three GETs in all: the first attempt and the retries numbered 2/3 and 3/3 below.
    EXPECT_EQ(gets("/files/bad.bin"), 3u);
    EXPECT_EQ(log.count_containing("ERROR", "] " + mismatch), 3u);
    EXPECT_EQ(log.count_containing("WARN", "] RETRY 2/3 for bad.bin (last err: " + mismatch + ")"), 1u);
    EXPECT_EQ(log.count_containing("WARN", "] RETRY 3/3 for bad.bin"), 1u);
    EXPECT_EQ(log.count_containing("ERROR", "] FAIL bad.bin after 3 retries: " + mismatch), 1u);
    EXPECT_EQ(log.count_containing("ERROR", "Patching failed: " + mismatch + " (after 3 retries)"), 1u);
    EXPECT_EQ(log.count_containing("INFO", "Patching complete"), 0u);

    EXPECT_THAT(recorder.status_sequence(), ::testing::Not(::testing::Contains("complete")));
    EXPECT_EQ(read_all(install / "good.bin"), good.content);  // finished files stay
    EXPECT_FALSE(fs::exists(install / "bad.bin"));            // a mismatch is removed
    // A failed run leaves the delete list unapplied.
    EXPECT_TRUE(fs::exists(install / "old.dat"));
    EXPECT_EQ(recorder.taskbar().back(), -1);
    EXPECT_EQ(state.patching.get(), false);
}

// The first file fails for good while many more wait: the files under way
// finish, no other is started, and the run answers the failure then.
TEST_F(PatchRun, AFileThatFailsForGoodStartsNoOtherAndTheRunAnswers) {
    // `lost.bin` is first in the manifest and always answers 404. The 100 others are 4096 bytes
    // each, served in 2048-byte chunks every 25 ms.
    constexpr unsigned kOthers = 100;
    std::vector<GameFile> files = {{"lost.bin", content_of(1000, 1)}};
    for (unsigned i = 0; i < kOthers; ++i) files.push_back({fmt::format("f{:03}.bin", i), content_of(4096, i + 2)});
    publish(files);
    server.respond("/files/lost.bin", 404);
    // Each other file takes a while, so the lanes beside the failing one are
    // busy with a file or two when it gives up.
    for (std::size_t i = 1; i < files.size(); ++i) {
        server.set("/files/" + files[i].name,
                   Behaviour{.body = files[i].content, .chunk_delay = std::chrono::milliseconds(25), .chunk_size = 2048});
    }

    const auto answer = run();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Server returned 404 Not Found (after 3 retries)");
    std::size_t asked = 0;
    for (std::size_t i = 1; i < files.size(); ++i) {
        // Files never requested were not started. Any file requested must be complete on disk.
        if (gets("/files/" + files[i].name) == 0) continue;
        ++asked;
        // Begun before the failure: finished, not cut short.
        EXPECT_TRUE(read_all(install / files[i].name) == files[i].content) << files[i].name;
    }
    // Fewer than half of the others may have been started, so most were held back once `lost.bin`
    // gave up.
    EXPECT_LT(asked, kOthers / 2) << "files were started after one had failed for good";
    // START is logged once for `lost.bin` despite its retries, so it adds exactly one to the
    // started files.
    EXPECT_EQ(log.count_containing("INFO", "] START "), asked + 1);
    EXPECT_EQ(log.count_containing("INFO", "] OK "), asked);
    EXPECT_THAT(recorder.status_sequence(), ::testing::Not(::testing::Contains("complete")));
    EXPECT_EQ(state.patching.get(), false);
}

// Both files fail on every attempt, with different statuses.
TEST_F(PatchRun, WithTwoWorkersGivingUpTheFirstStoredTextIsTheAnswer) {
    publish({{"x.bin", "xxxx"}, {"y.bin", "yyyy"}});
    server.respond("/files/x.bin", 500);
    server.respond("/files/y.bin", 403);

    const auto answer = run();
    ASSERT_FALSE(answer);
    // Which failure is stored first depends on timing, so either text is accepted.
    EXPECT_THAT(answer.error(), ::testing::AnyOf("Server returned 500 Internal Server Error (after 3 retries)",
                                                 "Server returned 403 Forbidden (after 3 retries)"));
    EXPECT_EQ(log.count_containing("ERROR", "] FAIL "), 2u);
    EXPECT_THAT(log.patcher("ERROR"), ::testing::Contains("Patching failed: " + answer.error()));
    // Each worker logs its own FAIL, but the run as a whole fails and logs that only once.
    EXPECT_EQ(log.count_containing("ERROR", "Patching failed: "), 1u);
}

TEST_F(PatchRun, TheFreeSpaceRuleComparesTheNeedWithTheVolume) {
    // 10485761 is 10 MiB plus one byte. The manifest's hash of 1 never matches, and `big.bin` is
    // not served.
    const std::uint64_t need = 10485761;
    server.serve("/files.json", nlohmann::json::array({{{"fileName", "big.bin"}, {"size", need}, {"hash", 1}}}).dump());
    struct Case {
        Result<std::uint64_t> free;
        std::string error;  // empty: the download phase begins
    };
    const std::vector<Case> cases = {
        {5242880, "Not enough disk space: need 10 MB, have 5 MB free"},
        {need - 1, "Not enough disk space: need 10 MB, have 10 MB free"},
        {fail("Permission denied (os error 13)"), "Failed to check disk space: Permission denied (os error 13)"},
        {need, ""},
    };
    for (const auto& c : cases) {
        // The lambda captures the case by value, so each run sees only that case's free space.
        settings.free_space = [c](const fs::path&) { return c.free; };
        const auto answer = run();
        ASSERT_FALSE(answer);
        if (c.error.empty()) {
            // With enough space, the run reaches the download phase and fails there after its
            // retries.
            EXPECT_THAT(answer.error(), HasSubstr("(after 3 retries)"));  // the file is not served at all
        } else {
            EXPECT_EQ(answer.error(), c.error);
        }
        EXPECT_EQ(state.patching.get(), false);
    }
    // The two short-space cases log at ERROR. A failed free-space check answers with its error but
    // logs nothing at ERROR.
    EXPECT_EQ(log.count_containing("ERROR", "Not enough disk space"), 2u);
    EXPECT_EQ(log.count_containing("ERROR", "Failed to check disk space"), 0u);
    // The need/free line appears in the log, and the "free 5.00 MB" form only for the first case.
    EXPECT_EQ(log.count_containing("INFO", "Disk space: need 10.00 MB, free 5.00 MB"), 1u);
}

TEST_F(PatchRun, AManifestFailureIsAnsweredLoggedAndReleasesTheRun) {
    server.respond("/files.json", 404);
    const auto answer = run();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Patch server returned status: 404 Not Found");
    EXPECT_THAT(log.patcher("ERROR"), ElementsAre("Failed to fetch manifest: Patch server returned status: 404 Not Found"));
    // The bar is hidden even though no download began.
    EXPECT_THAT(recorder.taskbar(), ElementsAre(-1));
    EXPECT_EQ(recorder.status_sequence(), std::vector<std::string>{"checking"});

    // A second run succeeding shows the failed one released the patching flag.
    server.serve("/files.json", "[]");
    EXPECT_TRUE(run());
}

TEST_F(PatchRun, APoisonedStateLockIsAnsweredAndTheFlagIsCleared) {
    // The exception thrown inside `with` leaves `install_dir`'s lock poisoned, so the run meets it
    // when it reads the folder.
    EXPECT_THROW(state.install_dir.with([](fs::path&) -> int { throw std::runtime_error("boom"); }), std::runtime_error);
    const auto answer = run();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "poisoned lock: another task failed inside");
    EXPECT_THAT(recorder.taskbar(), ElementsAre(-1));
    EXPECT_EQ(state.patching.get(), false);
}

// A run that stays in its download phase until the test lets the file through.
class PatchRunInFlight : public PatchRun {
protected:
    void SetUp() override {
        // The body served for `slow.bin` matches its manifest entry: seed 7, 400000 bytes. At
        // 16384 bytes each 40 ms that is 25 chunks, about one second.
        publish({{"slow.bin", content_of(400000, 7)}, {"quick.bin", "q"}});
        server.set("/files/slow.bin", Behaviour{.body = content_of(400000, 7), .chunk_delay = std::chrono::milliseconds(40),
                                                .chunk_size = 16384});
        // `unwrap` turns a failed run into an exception so the handle can hold a plain
        // `PatchResult`.
        first = std::make_unique<runtime::JoinHandle<PatchResult>>(runtime::spawn(unwrap(recorder.host(), state, settings)));
        // Wait until the download is under way.
        for (int i = 0; i < 500 && gets("/files/slow.bin") == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(gets("/files/slow.bin"), 1u);
    }
    static runtime::Task<PatchResult> unwrap(PatchHost host, AppState& state, PatchSettings settings) {
        auto run = run_patch(std::move(host), state, std::move(settings));
        auto answer = co_await std::move(run);
        // The error text becomes the exception message, which `finish` reports when the join
        // fails.
        if (!answer) throw std::runtime_error(answer.error());
        co_return *answer;
    }
    PatchResult finish() {
        // Moving the handle out of `first` means it is joined only once.
        auto handle = std::move(first);
        auto joined = runtime::block_on(handle->join());
        EXPECT_TRUE(joined) << joined.error();
        // A failed join gives a default `PatchResult`, so the test's comparisons fail instead of
        // crashing.
        return joined.value_or(PatchResult{});
    }
    std::unique_ptr<runtime::JoinHandle<PatchResult>> first;
};

TEST_F(PatchRunInFlight, ASecondStartIsRefusedWhileTheFirstRuns) {
    Recorder second;
    const auto refused = runtime::block_on(start_patching(second.host(), state, settings));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Patching already in progress.");
    // The refused start sends its recorder neither events nor task-bar calls, and leaves the
    // running flag set.
    EXPECT_TRUE(second.payloads().empty());
    EXPECT_TRUE(second.taskbar().empty());
    EXPECT_EQ(state.patching.get(), true);

    EXPECT_EQ(finish(), (PatchResult{true, "Updated 2 of 2 files.", 2, 2}));
    EXPECT_EQ(state.patching.get(), false);
    // Once the first run finishes, a new start is accepted.
    EXPECT_TRUE(run());  // accepted again, and up to date
}

TEST_F(PatchRunInFlight, ThePreFlightCountRunsBesideARun) {
    Recorder counting;
    const auto count = runtime::block_on(check_for_updates(counting.host(), state, server.base_url()));
    ASSERT_TRUE(count) << count.error();
    EXPECT_THAT(*count, ::testing::AnyOf("1", "2"));  // quick.bin may already be there
    // The count runs while the flag stays set: it does not claim or clear the run's flag.
    EXPECT_EQ(state.patching.get(), true);
    EXPECT_EQ(counting.status_sequence(), std::vector<std::string>{"checking"});
    // The counting recorder hides its bar when done.
    EXPECT_EQ(counting.taskbar().back(), -1);
    EXPECT_EQ(finish().files_updated, 2u);
}

TEST_F(PatchRun, TwoStartsAtTheSameMomentRunOnce) {
    server.serve("/files.json", "[]");
    std::vector<runtime::JoinHandle<Result<std::string>>> calls;
    // Eight starts are spawned together. Each join gives an outer Result for the task and an inner
    // one for the command's answer.
    for (int i = 0; i < 8; ++i) calls.push_back(runtime::spawn(start_patching(recorder.host(), state, settings)));
    int succeeded = 0;
    for (auto& call : calls) {
        auto answer = runtime::block_on(call.join());
        ASSERT_TRUE(answer);
        if (*answer) {
            ++succeeded;
        } else {
            EXPECT_EQ(answer->error(), "Patching already in progress.");
        }
    }
    // Runs with an empty manifest end fast, so later starts may follow earlier ones and succeed
    // too. Hence at least one.
    EXPECT_GE(succeeded, 1);
    // One manifest fetch per accepted start: a refused start never reaches the server.
    EXPECT_EQ(server.request_count("/files.json"), static_cast<std::size_t>(succeeded));
    EXPECT_EQ(state.patching.get(), false);
}

TEST_F(PatchRun, ThePreFlightCountTellsHowManyFilesNeedAnUpdate) {
    // "../d" is unsafe and left out, leaving three. `a.bin` matches, `b.bin` differs and `c.bin`
    // is missing, so two need updating.
    const std::vector<GameFile> files = {{"a.bin", "aaa"}, {"b.bin", "bbb"}, {"c.bin", "ccc"}, {"../d", "d"}};
    server.serve("/files.json", manifest_of(files));
    write_file(install / "a.bin", "aaa");
    write_file(install / "b.bin", "BBB");

    const auto count = runtime::block_on(check_for_updates(recorder.host(), state, server.base_url()));
    ASSERT_TRUE(count) << count.error();
    EXPECT_EQ(*count, "2");
    EXPECT_EQ(recorder.status_sequence(), std::vector<std::string>{"checking"});
    // `files_done` counts the three safe entries checked, not the two found stale.
    EXPECT_EQ(recorder.payloads().back()["files_done"], 3);
    EXPECT_EQ(recorder.payloads().back()["percent"], 100.0);
    EXPECT_EQ(recorder.taskbar().back(), -1);
    EXPECT_THAT(log.patcher("INFO"), ElementsAre("Pre-flight check: 2 of 3 files need updating"));
    EXPECT_TRUE(log.patcher("WARN").empty());
    // The count only checks: `b.bin` is neither fetched nor changed.
    EXPECT_EQ(server.request_count("/files/b.bin"), 0u);
    EXPECT_EQ(read_all(install / "b.bin"), "BBB");
}

TEST_F(PatchRun, ThePreFlightCountWithoutSafeEntriesOrServer) {
    // Both entries are unsafe, so nothing is checked and the answer is "0".
    server.serve("/files.json", manifest_of({{"../x", "x"}, {"/y", "y"}}));
    auto count = runtime::block_on(check_for_updates(recorder.host(), state, server.base_url()));
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, "0");
    EXPECT_TRUE(recorder.payloads().empty());
    EXPECT_TRUE(recorder.taskbar().empty());
    // With no safe entries the count writes no log lines at all.
    EXPECT_TRUE(log.lines().empty());

    server.respond("/files.json", 500);
    // A server error answers with the status text and still sends no events.
    count = runtime::block_on(check_for_updates(recorder.host(), state, server.base_url()));
    ASSERT_FALSE(count);
    EXPECT_EQ(count.error(), "Patch server returned status: 500 Internal Server Error");
    EXPECT_TRUE(recorder.payloads().empty());
}

}  // namespace
}  // namespace brask::patcher

namespace brask::patcher {
namespace {

TEST(FreeSpace, AFolderNotYetCreatedIsMeasuredOnItsVolume) {
    brask::testing::TempDir dir;
    const auto here = free_space(dir.path());
    // The path below does not exist. Its free space must still be measured on the volume of `dir`,
    // without an error.
    const auto later = free_space(dir / "app/not/yet");
    ASSERT_TRUE(here) << here.error();
    ASSERT_TRUE(later) << later.error();
    EXPECT_GT(*later, 0u);
}

}  // namespace
}  // namespace brask::patcher
