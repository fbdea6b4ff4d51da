// Whole runs over installation folders where two names share one file: each
// name the run writes becomes a file of its own, with its own bytes, a file
// outside the folder that shares an inode with a name there keeps its bytes, and
// a name that reads right before the run still does after it.
#include <functional>

#include "patch_fixture.hpp"
#include "patcher/pre_flight.hpp"
#include "runtime/task.hpp"
#include "support/test_http_server.hpp"

namespace brask::patcher {
namespace {

using brask::testing::TempDir;
using brask::testing::Behaviour;
using brask::testing::TestHttpServer;
using brask::testing::write_file;
using namespace testing;
namespace fs = std::filesystem;

TEST(SharedFile, EveryNameTheRunWritesIsAFileOfItsOwn) {
    const GameFile a{"a.bin", content_of(200000, 1)};
    const GameFile b{"b.bin", content_of(200000, 2)};
    const GameFile x{"data/x", content_of(200000, 4)};
    const GameFile alias_x{"data_alias/x", content_of(200000, 5)};
    const GameFile alias_y{"data_alias/y", content_of(200000, 6)};
    const GameFile ext_y{"ext/y", content_of(200000, 7)};
    const std::string old = content_of(300000, 3);
    struct Case {
        const char* what;
        std::vector<GameFile> files;
        std::function<void(const fs::path& dir, const fs::path& app)> arrange;
        bool compressed;  // the server has ".zst" variants, so the file is written by unpacking
        const char* answer;
        std::vector<std::string> delete_list = {};
        std::function<void(const fs::path& dir, const fs::path& app)> verify = nullptr;
    };
    const GameFile b_text{"b.bin", text_of(200000, 9)};  // its variant is shorter than a.bin
    const GameFile game{"game.sh", "#!/bin/sh\nexit 0\n"};
    const auto runs = [](const fs::path& file) {
        return (fs::status(file).permissions() & fs::perms::owner_exec) != fs::perms::none;
    };
    const std::vector<Case> cases = {
        {"hard link between two names",
         {a, b},
         [&](const fs::path&, const fs::path& app) {
             write_file(app / "b.bin", old);
             fs::create_hard_link(app / "b.bin", app / "a.bin");
         },
         false, "Updated 2 of 2 files."},
        {"symbolic link inside the folder between two names",
         {a, b},
         [&](const fs::path&, const fs::path& app) {
             write_file(app / "b.bin", old);
             fs::create_symlink("b.bin", app / "a.bin");
         },
         true, "Updated 2 of 2 files."},
        // The outside file holds the start of the new bytes: a resume would be
        // tempting, and would write into it.
        {"hard link to a file outside the folder",
         {a, b},
         [&](const fs::path& dir, const fs::path& app) {
             write_file(dir / "outside.bin", a.content.substr(0, 1000));
             fs::create_directories(app);
             fs::create_hard_link(dir / "outside.bin", app / "a.bin");
         },
         false, "Updated 2 of 2 files."},
        // "data_alias/y" already holds its bytes, through the link: it is no file
        // of its own, and must not be lost when the link gives way to a folder.
        {"folder link inside the folder between two names",
         {x, alias_x, alias_y},
         [&](const fs::path&, const fs::path& app) {
             write_file(app / "data/x", old);
             write_file(app / "data/y", alias_y.content);
             fs::create_symlink("data", app / "data_alias");
         },
         true, "Updated 3 of 3 files."},
        {"folder link leading outside the folder",
         {ext_y},
         [&](const fs::path& dir, const fs::path& app) {
             write_file(dir / "outside-folder/y", ext_y.content.substr(0, 1000));
             fs::create_directories(app);
             fs::create_symlink(dir / "outside-folder", app / "ext");
         },
         false, "Updated 1 of 1 files."},
        // A name that reads another name's file through a link is not current,
        // even when the bytes it reads are right: the run may change or remove
        // that file.
        {"link to another name that holds its bytes",
         {a, b},
         [&](const fs::path&, const fs::path& app) {
             write_file(app / "b.bin", a.content);
             fs::create_symlink("b.bin", app / "a.bin");
         },
         false, "Updated 2 of 2 files."},
        {"chain of links to another name that holds its bytes",
         {a, b},
         [&](const fs::path&, const fs::path& app) {
             write_file(app / "b.bin", a.content);
             fs::create_directories(app / "d");
             fs::create_symlink("../b.bin", app / "d/c.bin");
             fs::create_symlink("d/c.bin", app / "a.bin");
         },
         false, "Updated 2 of 2 files."},
        {"link to another name's compressed download, removed after unpacking",
         {a, b_text},
         [&](const fs::path&, const fs::path& app) {
             write_file(app / "b.bin.zst", a.content);
             fs::create_symlink("b.bin.zst", app / "a.bin");
         },
         true, "Updated 2 of 2 files."},
        {"link to a file on the delete list",
         {a, b},
         [&](const fs::path&, const fs::path& app) {
             write_file(app / "old.bin", a.content);
             fs::create_symlink("old.bin", app / "a.bin");
         },
         false, "Updated 2 of 2 files.", {"old.bin"},
         [](const fs::path&, const fs::path& app) { EXPECT_FALSE(fs::exists(app / "old.bin")); }},
        // Run bits on a shared inode would change the other name too: the program
        // gets a file of its own, with them, made from its own verified bytes.
        {"a verified program without run bits that shares its inode",
         {game},
         [&](const fs::path& dir, const fs::path& app) {
             write_file(app / game.name, game.content);
             fs::permissions(app / game.name, fs::perms(0644));
             fs::create_hard_link(app / game.name, dir / "backup.sh");
         },
         false, "All files are up to date.", {},
         [&](const fs::path& dir, const fs::path& app) {
             EXPECT_TRUE(runs(app / game.name));
             EXPECT_FALSE(runs(dir / "backup.sh"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHttpServer server;
        TempDir dir;
        const fs::path install = dir / "app";
        AppState state{install};
        ASSERT_TRUE(state.remote_config.set(with_delete_list(c.delete_list)));
        Recorder recorder;
        publish_game(server, c.files, c.files);
        if (c.compressed) {
            for (const GameFile& file : c.files) server.serve("/files/" + file.name + ".zst", zstd_compress(file.content));
        }
        c.arrange(dir.path(), install);
        const auto before = entries_beside_install(dir.path());

        const auto answer = runtime::block_on(run_patch(recorder.host(), state, test_settings(server.base_url())));
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->message, c.answer);
        for (const GameFile& file : c.files) {
            for (fs::path name = file.name; !name.empty(); name = name.parent_path()) {
                EXPECT_FALSE(fs::is_symlink(install / name)) << name;
            }
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(install / file.name))) << file.name;
            std::error_code missing;
            EXPECT_EQ(fs::hard_link_count(install / file.name, missing), 1u) << file.name;
            EXPECT_TRUE(read_all(install / file.name) == file.content) << file.name << " holds other bytes";
        }
        EXPECT_TRUE(entries_beside_install(dir.path()) == before) << "a file outside the folder changed";
        for (const auto& request : server.requests()) EXPECT_FALSE(request.header("range")) << request.path;
        if (c.verify) c.verify(dir.path(), install);
    }
}

// Two names share one partial file when the run checks them. Once the first
// has been written anew, the other is the file's only name, but what it holds
// is still not its own: it is written anew too, never resumed.
TEST(SharedFile, ANameSharedWhenCheckedIsNeverResumed) {
    const GameFile a{"a.bin", content_of(2000, 1)};
    const GameFile b{"b.bin", content_of(200000, 2)};
    // Slow files keep the other lanes busy, so a.bin is written before b.bin starts.
    const std::vector<GameFile> files = {a, {"s1.bin", content_of(64 * 1024, 3)}, {"s2.bin", content_of(64 * 1024, 4)}, b};
    TestHttpServer server;
    TempDir dir;
    const fs::path install = dir / "app";
    publish_game(server, files, files);
    for (const GameFile& slow : {files[1], files[2]}) {
        server.set("/files/" + slow.name,
                   Behaviour{.body = slow.content, .chunk_delay = std::chrono::milliseconds(50), .chunk_size = 8192});
    }
    write_file(install / "b.bin", b.content.substr(0, 1000));
    fs::create_hard_link(install / "b.bin", install / "a.bin");
    AppState state{install};
    Recorder recorder;

    const auto answer = runtime::block_on(run_patch(recorder.host(), state, test_settings(server.base_url())));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->message, "Updated 4 of 4 files.");
    for (const GameFile& file : files) EXPECT_TRUE(read_all(install / file.name) == file.content) << file.name;
    for (const auto& request : server.requests()) EXPECT_FALSE(request.header("range")) << request.path;
}

// Right files that share their inode (with a backup outside the folder, or with
// each other, as a deduplicating tool leaves them) are current as they are: the
// run neither asks the server for them nor rewrites them, even when the server
// cannot deliver them, and the pre-flight count agrees.
TEST(SharedFile, ARightFileThatSharesItsInodeIsLeftAsItIs) {
    const std::string same = content_of(100000, 2);
    const std::vector<GameFile> files = {
        {"a.bin", content_of(100000, 1)}, {"b.bin", same}, {"data/c.bin", same}, {"d.bin", content_of(1000, 4)}};
    TestHttpServer server;
    TempDir dir;
    const fs::path install = dir / "app";
    publish_game(server, files, files);
    for (const char* lost : {"/files/a.bin", "/files/b.bin", "/files/data/c.bin"}) {
        server.set(lost, Behaviour{.body = "", .status = 503});
    }
    write_file(dir / "backup/a.bin", files[0].content);
    fs::create_directories(install / "data");
    fs::create_hard_link(dir / "backup/a.bin", install / "a.bin");
    write_file(install / "b.bin", same);
    fs::create_hard_link(install / "b.bin", install / "data/c.bin");
    const auto before = entries_beside_install(dir.path());
    AppState state{install};
    Recorder recorder;

    const auto count = runtime::block_on(check_for_updates(recorder.host(), state, server.base_url()));
    ASSERT_TRUE(count) << count.error();
    EXPECT_EQ(*count, "1");
    const auto answer = runtime::block_on(run_patch(recorder.host(), state, test_settings(server.base_url())));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->message, "Updated 1 of 4 files.");
    for (const GameFile& file : files) EXPECT_TRUE(read_all(install / file.name) == file.content) << file.name;
    for (const char* name : {"a.bin", "b.bin", "data/c.bin"}) {
        EXPECT_EQ(fs::hard_link_count(install / name), 2u) << name << " was rewritten";
        EXPECT_EQ(server.request_count(std::string("/files/") + name), 0u) << name;
    }
    EXPECT_TRUE(entries_beside_install(dir.path()) == before) << "a file outside the folder changed";
}

// A link at a manifest name, or a folder link on the way to it, gives way only to
// complete, verified bytes: a run that cannot get them leaves the link as it
// was, so the name still reads what it read, and leaves nothing of the failed
// download behind. The next run that can replaces the link with a file of its
// own, in a real folder.
TEST(SharedFile, ALinkGivesWayOnlyToVerifiedBytes) {
    const GameFile a{"data/a.bin", text_of(100000, 1)};
    const GameFile b{"b.bin", content_of(1000, 2)};
    struct Link {
        const char* what;
        std::function<void(const fs::path& saved, const fs::path& app)> arrange;
    };
    const std::vector<Link> links = {
        {"a link at the name", [](const fs::path& saved, const fs::path& app) {
             fs::create_directories(app / "data");
             fs::create_symlink(saved / "a.bin", app / "data/a.bin");
         }},
        {"a folder link on the way", [](const fs::path& saved, const fs::path& app) {
             fs::create_directories(app);
             fs::create_symlink(saved, app / "data");
         }},
    };
    struct Failure {
        const char* what;
        Behaviour plain;
        std::optional<Behaviour> variant;
    };
    const std::vector<Failure> failures = {
        {"the server cannot deliver it", Behaviour{.body = "", .status = 503}, std::nullopt},
        {"the server sends other bytes", Behaviour{.body = content_of(100000, 3)}, std::nullopt},
        {"the body breaks off", Behaviour{.body = a.content, .cut_after = 50000}, std::nullopt},
        {"the compressed variant holds other bytes", Behaviour{.body = a.content},
         Behaviour{.body = zstd_compress(content_of(100000, 3))}},
    };
    const auto leftovers = [](const fs::path& app) {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(app)) {
            if (entry.path().filename().string().starts_with(".brask-")) found.push_back(entry.path());
        }
        return found;
    };
    for (const Link& link : links) {
        for (const Failure& failure : failures) {
            SCOPED_TRACE(::testing::Message() << link.what << ", " << failure.what);
            TestHttpServer server;
            TempDir dir;
            const fs::path install = dir / "app";
            publish_game(server, {a, b}, {a, b});
            server.set("/files/" + a.name, failure.plain);
            if (failure.variant) server.set("/files/" + a.name + ".zst", *failure.variant);
            write_file(dir / "saved/a.bin", a.content);
            link.arrange(dir / "saved", install);
            const auto outside = entries_beside_install(dir.path());
            AppState state{install};
            Recorder recorder;

            const auto failed = runtime::block_on(run_patch(recorder.host(), state, test_settings(server.base_url())));
            ASSERT_FALSE(failed);
            EXPECT_TRUE(fs::is_symlink(install / a.name) || fs::is_symlink(install / "data"));
            EXPECT_TRUE(read_all(install / a.name) == a.content);
            EXPECT_TRUE(read_all(install / b.name) == b.content);
            EXPECT_EQ(leftovers(install), std::vector<std::string>{}) << "a failed download left a file behind";

            server.set("/files/" + a.name, Behaviour{.body = a.content});
            if (failure.variant) server.set("/files/" + a.name + ".zst", Behaviour{.body = zstd_compress(a.content)});
            const auto answer = runtime::block_on(run_patch(recorder.host(), state, test_settings(server.base_url())));
            ASSERT_TRUE(answer) << answer.error();
            EXPECT_EQ(answer->message, "Updated 1 of 2 files.");
            EXPECT_FALSE(fs::is_symlink(install / "data"));
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(install / a.name)));
            EXPECT_TRUE(read_all(install / a.name) == a.content);
            EXPECT_TRUE(entries_beside_install(dir.path()) == outside) << "a file outside the folder changed";
        }
    }
}

// A link whose target is missing is a link all the same, as is a folder link
// on the way to a missing name: a run that cannot get verified bytes leaves the
// folder exactly as it was, and the next run that can puts a file of its own at
// the name, in real folders.
TEST(SharedFile, ALinkToSomethingMissingGivesWayOnlyToVerifiedBytes) {
    struct Shape {
        const char* what;
        GameFile file;
        std::function<void(const fs::path& app)> arrange;
    };
    const std::vector<Shape> shapes = {
        {"a missing name beneath a folder link", {"d/x.bin", content_of(20000, 1)},
         [](const fs::path& app) {
             write_file(app / "d_real/kept.bin", "the player's");
             fs::create_symlink("d_real", app / "d");
         }},
        {"a link at the name to a missing file", {"x.bin", content_of(20000, 2)},
         [](const fs::path& app) {
             fs::create_directories(app);
             fs::create_symlink("nowhere.bin", app / "x.bin");
         }},
        {"a link at the name into a missing folder", {"x.bin", content_of(20000, 3)},
         [](const fs::path& app) {
             fs::create_directories(app);
             fs::create_symlink("gone/x.bin", app / "x.bin");
         }},
    };
    const std::vector<std::pair<const char*, Behaviour>> failures = {
        {"the server cannot deliver it", Behaviour{.body = "", .status = 503}},
        {"the server sends other bytes", Behaviour{.body = content_of(20000, 9)}},
    };
    for (const Shape& shape : shapes) {
        for (const auto& [failure, behaviour] : failures) {
            SCOPED_TRACE(::testing::Message() << shape.what << ", " << failure);
            TestHttpServer server;
            TempDir dir;
            const fs::path install = dir / "app";
            const GameFile other{"other.bin", content_of(1000, 4)};
            publish_game(server, {shape.file, other}, {shape.file, other});
            server.set("/files/" + shape.file.name, behaviour);
            shape.arrange(install);
            const auto before = tree_of(dir.path());
            AppState state{install};
            Recorder recorder;

            const auto failed = runtime::block_on(run_patch(recorder.host(), state, test_settings(server.base_url())));
            ASSERT_FALSE(failed);
            auto after = tree_of(dir.path());
            after.erase("app/other.bin");  // whether its lane began before the failure or not
            EXPECT_EQ(after, before);

            server.set("/files/" + shape.file.name, Behaviour{.body = shape.file.content});
            const auto answer = runtime::block_on(run_patch(recorder.host(), state, test_settings(server.base_url())));
            ASSERT_TRUE(answer) << answer.error();
            EXPECT_EQ(answer->message, "Updated 1 of 2 files.");
            for (fs::path name = shape.file.name; !name.empty(); name = name.parent_path()) {
                EXPECT_FALSE(fs::is_symlink(install / name)) << name;
            }
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(install / shape.file.name)));
            EXPECT_EQ(fs::hard_link_count(install / shape.file.name), 1u);
            EXPECT_TRUE(read_all(install / shape.file.name) == shape.file.content);
        }
    }
}

}  // namespace
}  // namespace brask::patcher
