// Whole runs over installation folders where two names share one file: each
// name the run writes becomes a file of its own, with its own bytes, and a file
// outside the folder that shares an inode with a name there keeps its bytes.
#include <functional>

#include "patch_fixture.hpp"
#include "runtime/task.hpp"
#include "support/test_http_server.hpp"

namespace brask::patcher {
namespace {

using brask::testing::TempDir;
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHttpServer server;
        TempDir dir;
        const fs::path install = dir / "app";
        AppState state{install};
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
    }
}

}  // namespace
}  // namespace brask::patcher
