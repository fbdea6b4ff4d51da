// Whole runs over installation folders that hold more than plain files and
// folders, and over manifests that contradict themselves: nothing outside the
// folder changes, every run answers, and the answer is honest.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <functional>
#include <map>
#include <thread>

#include "patch_fixture.hpp"
#include "patcher/pre_flight.hpp"
#include "runtime/task.hpp"
#include "support/test_http_server.hpp"

extern char** environ;

namespace brask::patcher {
namespace {

using brask::testing::Behaviour;
using brask::testing::TempDir;
using brask::testing::TestHttpServer;
using brask::testing::write_file;
using ::testing::HasSubstr;
using namespace testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FileSafety : public ::testing::Test {
protected:
    void publish(const std::vector<GameFile>& files, const std::vector<GameFile>& manifest) {
        publish_game(server, files, manifest);
    }
    void publish(const std::vector<GameFile>& files) { publish(files, files); }
    void set_delete_list(std::vector<std::string> names) {
        ASSERT_TRUE(state.remote_config.set(with_delete_list(std::move(names))));
    }
    // The run's answer, or a failure of the test when it does not come within 30 s.
    Result<PatchResult> run() {
        auto handle = runtime::spawn(run_patch(recorder.host(), state, settings));
        for (int i = 0; i < 3000 && !handle.finished(); ++i) std::this_thread::sleep_for(10ms);
        if (!handle.finished()) {
            ADD_FAILURE() << "the run did not answer";
            return fail("no answer");
        }
        auto joined = runtime::block_on(handle.join());
        return joined ? *joined : fail(joined.error());
    }

    LogLines log;
    TestHttpServer server;
    TempDir dir;
    fs::path install = dir / "app";
    AppState state{install};
    Recorder recorder;
    PatchSettings settings = test_settings(server.base_url());
};

// For each link shape the outside files stay byte for byte, and the answer tells
// what really happened.
TEST_F(FileSafety, LinksThatLeadOutsideAreNeverFollowed) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& app)> arrange;
        std::vector<GameFile> files;
        std::vector<std::string> delete_list;
        std::string answer;  // the message, or the start of the error text
        std::function<void(const fs::path& app)> verify;
    };
    const std::string readme = content_of(64, 1);
    const std::vector<Case> cases = {
        {"file link out, shorter than the entry",
         [](const fs::path& app) { fs::create_symlink("../outside_readme.txt", app / "readme.txt"); },
         {{"readme.txt", readme}},
         {},
         "Updated 1 of 1 files.",
         [&](const fs::path& app) {
             EXPECT_FALSE(fs::is_symlink(app / "readme.txt"));
             EXPECT_EQ(read_all(app / "readme.txt"), readme);
         }},
        {"folder link out",
         [](const fs::path& app) { fs::create_symlink("../outside_saves", app / "saves"); },
         {{"saves/default.cfg", "cfg"}},
         {},
         "Updated 1 of 1 files.",
         [](const fs::path& app) {
             EXPECT_FALSE(fs::is_symlink(app / "saves"));
             EXPECT_EQ(read_all(app / "saves/default.cfg"), "cfg");
         }},
        {"dangling link out",
         [](const fs::path& app) { fs::create_symlink("../outside_new.txt", app / "new.txt"); },
         {{"new.txt", "fresh"}},
         {},
         "Updated 1 of 1 files.",
         [](const fs::path& app) { EXPECT_EQ(read_all(app / "new.txt"), "fresh"); }},
        {"absolute link out",
         [this](const fs::path& app) { fs::create_symlink(dir / "outside_readme.txt", app / "abs.txt"); },
         {{"abs.txt", readme}},
         {},
         "Updated 1 of 1 files.",
         [&](const fs::path& app) { EXPECT_EQ(read_all(app / "abs.txt"), readme); }},
        {"link inside the folder",
         [&](const fs::path& app) {
             write_file(app / "real.bin", readme);
             fs::create_symlink("real.bin", app / "alias.bin");
         },
         {{"real.bin", readme}, {"alias.bin", readme}},
         {},
         "Updated 1 of 2 files.",
         [&](const fs::path& app) {
             EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(app / "alias.bin")));
             EXPECT_EQ(read_all(app / "alias.bin"), readme);
         }},
        {"delete list through a folder link, and naming a link",
         [](const fs::path& app) {
             fs::create_symlink("../outside_saves", app / "saves");
             fs::create_symlink("../outside_readme.txt", app / "old_readme.txt");
         },
         {{"patch.bin", "p"}},
         {"saves/my_save.dat", "old_readme.txt"},
         "Updated 1 of 1 files.",
         [](const fs::path& app) {
             EXPECT_TRUE(fs::is_symlink(app / "saves"));
             EXPECT_FALSE(fs::exists(fs::symlink_status(app / "old_readme.txt")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(install);
        fs::remove_all(dir / "outside_saves");
        fs::create_directories(install);
        write_file(dir / "outside_readme.txt", "short");
        write_file(dir / "outside_saves/my_save.dat", "the user's save");
        c.arrange(install);
        publish(c.files);
        set_delete_list(c.delete_list);
        const auto before = entries_beside_install(dir.path());

        const auto answer = run();
        if (c.answer.ends_with("files.") || c.answer.ends_with("date.")) {
            ASSERT_TRUE(answer) << answer.error();
            EXPECT_EQ(answer->message, c.answer);
        } else {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error(), c.answer);
        }
        EXPECT_EQ(entries_beside_install(dir.path()), before);
        for (const auto& request : server.requests()) EXPECT_FALSE(request.header("range")) << request.path;
        c.verify(install);
        server.clear_records();
    }
}

// A pipe or an endless device at a manifest path would hold a reader for ever:
// both count as needing an update and are replaced by the downloaded file, and
// the pre-flight count answers too.
TEST_F(FileSafety, PipesAndDevicesAtManifestPathsNeverHangTheRun) {
    fs::create_directories(install);
    ASSERT_EQ(::mkfifo((install / "pipe.bin").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", install / "zero.bin");
    publish({{"pipe.bin", ""}, {"zero.bin", ""}});

    auto count = runtime::spawn(check_for_updates(recorder.host(), state, server.base_url()));
    for (int i = 0; i < 3000 && !count.finished(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(count.finished()) << "the pre-flight count did not answer";
    EXPECT_EQ(runtime::block_on(count.join()), Result<std::string>("2"));

    const auto answer = run();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->message, "Updated 2 of 2 files.");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(install / "pipe.bin")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(install / "zero.bin")));
    EXPECT_EQ(state.patching.get(), false);
}

// Two entries for one file: the first wins, the later one is named once in the
// log, and every entry still counts in the total.
TEST_F(FileSafety, RepeatedNamesGetOneWorker) {
    const GameFile first{"data/a.bin", content_of(20000, 1)};
    const GameFile other{"data\\a.bin", content_of(30000, 2)};
    for (const auto& repeat : {first, other}) {
        SCOPED_TRACE(repeat.content.size());
        fs::remove_all(install);
        server.clear_records();
        publish({first}, {first, {"b.bin", "b"}, repeat});
        server.serve("/files/b.bin", "b");

        const auto answer = run();
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, (PatchResult{true, "Updated 2 of 3 files.", 2, 3}));
        EXPECT_EQ(read_all(install / "data/a.bin"), first.content);
        EXPECT_EQ(server.requests("/files/data/a.bin").size(), 1u);
        EXPECT_EQ(log.count_containing("WARN", "Skipping repeated filename: " + repeat.name), 1u);
        EXPECT_EQ(log.count_containing("ERROR", "Hash mismatch"), 0u);

        auto count = runtime::block_on(check_for_updates(recorder.host(), state, server.base_url()));
        EXPECT_EQ(count, Result<std::string>("0"));
        log = LogLines();
    }
}

// A small variant that unpacks to far more than its entry, and a plain body far
// longer than its entry: each attempt stops at the entry's size, the run fails
// honestly, and no longer file is left behind.
TEST_F(FileSafety, OverlongContentNeverPassesTheEntrySize) {
    struct Case {
        const char* name;
        std::string content;  // what the manifest describes
        std::string served;   // the plain body
        std::optional<std::string> variant;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"bomb.bin", "0123456789", "0123456789", zstd_compress(std::string(32 << 20, 'z')),
         "Zstd decompress error: output larger than the expected 10 bytes (after 3 retries)"},
        {"long.bin", content_of(1000, 1), content_of(1 << 20, 1), std::nullopt,
         "Download error: file larger than the expected 1000 bytes (after 3 retries)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.serve("/files.json", manifest_of({{c.name, c.content}}));
        server.set(std::string("/files/") + c.name, Behaviour{.body = c.served, .send_content_length = false});
        if (c.variant) server.serve(std::string("/files/") + c.name + ".zst", *c.variant);
        const auto answer = run();
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), c.error);
        ASSERT_TRUE(fs::exists(install / c.name));
        EXPECT_LE(fs::file_size(install / c.name), c.content.size());
    }
}

// A verified program that lost its run bits can be started after a run.
TEST_F(FileSafety, AVerifiedProgramWithoutRunBitsCanBeStartedAfterARun) {
    const std::string program = read_all("/bin/true");
    ASSERT_TRUE(program.starts_with("\x7f" "ELF"));
    write_file(install / "bin/game", program);
    fs::permissions(install / "bin/game", fs::perms(0644));
    publish({{"bin/game", program}});

    const auto answer = run();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->message, "All files are up to date.");
    std::string path = (install / "bin/game").string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace brask::patcher
