// What a killed run leaves in the installation folder: the next run that writes
// a name takes up its piece again, never installing it without its digest, and
// a run that succeeds leaves no piece of its own behind.
#include <gmock/gmock.h>

#include "patch_fixture.hpp"
#include "patcher/pieces.hpp"
#include "runtime/task.hpp"
#include "support/test_http_server.hpp"

namespace brask::patcher {
namespace {

using brask::testing::Behaviour;
using brask::testing::TempDir;
using brask::testing::TestHttpServer;
using brask::testing::write_file;
using namespace testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
namespace fs = std::filesystem;

// The entries beneath `app` named like pieces.
std::vector<std::string> pieces_beneath(const fs::path& app) {
    std::vector<std::string> found;
    for (const auto& [name, content] : tree_of(app)) {
        if (fs::path(name).filename().string().starts_with(".brask-")) found.push_back(name);
    }
    return found;
}

TEST(Pieces, EachNameHasOnePieceOfItsOwnInTheTopLevel) {
    EXPECT_EQ(fresh_name_for("data/a.bin"), fresh_name_for("data/a.bin"));
    EXPECT_NE(fresh_name_for("data/a.bin"), fresh_name_for("data/b.bin"));
    EXPECT_THAT(fresh_name_for("data/a.bin"), MatchesRegex(R"(\.brask-[0-9a-f]{16}\.new)"));
}

// The folder as runs killed at different moments leave it: pieces of names that
// are written anew (one a good start, one with other bytes), of a program copied
// for its run bits, of a name no longer listed, one from an older build, and a
// compressed download beside a name that the server now sends plain.
TEST(Pieces, NothingOfAKilledRunIsLeftAfterAGoodRun) {
    const GameFile a{"a.bin", content_of(300000, 1)};
    const GameFile b{"b.bin", content_of(300000, 2)};
    const GameFile w{"data/w.bin", content_of(100000, 3)};
    const GameFile c{"c.bin", content_of(50000, 4)};
    const GameFile d{"d.bin", content_of(50000, 5)};
    const GameFile d_zst{"d.bin.zst", content_of(2000, 6)};  // a game file of its own
    const GameFile game{"game.sh", "#!/bin/sh\nexit 0\n"};
    const GameFile like_a_piece{".brask-00000000000000ff.new", content_of(100, 7)};
    const std::vector<GameFile> files = {a, b, w, c, d, d_zst, game, like_a_piece};
    TestHttpServer server;
    TempDir dir;
    const fs::path app = dir / "app";
    publish_game(server, files, files);

    write_file(app / b.name, b.content);
    fs::create_symlink(b.name, app / a.name);  // a link: written anew
    write_file(app / fresh_name_for(a.name), a.content.substr(0, 100000));
    write_file(app / (fresh_name_for(a.name) + ".zst"), content_of(5000, 8));
    fs::create_directories(app / "data");
    fs::create_symlink("nowhere.bin", app / w.name);
    write_file(app / fresh_name_for(w.name), content_of(40000, 9));  // not w's bytes
    write_file(app / game.name, game.content);
    fs::permissions(app / game.name, fs::perms(0644));
    fs::create_hard_link(app / game.name, dir / "backup.sh");
    write_file(app / fresh_name_for(game.name), content_of(1000, 10));  // longer than the program
    write_file(app / fresh_name_for("gone.bin"), content_of(1000, 11));
    write_file(app / (fresh_name_for("gone.bin") + ".zst"), content_of(1000, 12));
    write_file(app / ".brask-0123456789abcdef.new", content_of(1000, 13));
    write_file(app / "c.bin.zst", content_of(3000, 14));
    write_file(app / d_zst.name, d_zst.content);
    write_file(app / like_a_piece.name, like_a_piece.content);
    AppState state{app};
    Recorder recorder;
    LogLines log;

    const auto answer = runtime::block_on(run_patch(recorder.host(), state, test_settings(server.base_url())));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->message, "Updated 4 of 8 files.");
    for (const GameFile& file : files) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(app / file.name))) << file.name;
        EXPECT_TRUE(read_all(app / file.name) == file.content) << file.name << " holds other bytes";
    }
    EXPECT_TRUE((fs::status(app / game.name).permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_THAT(pieces_beneath(app), ElementsAre(like_a_piece.name));
    EXPECT_FALSE(fs::exists(app / "c.bin.zst"));
    // The good start was taken up again; the other bytes were caught by their digest.
    const auto a_requests = server.requests("/files/a.bin");
    ASSERT_FALSE(a_requests.empty());
    EXPECT_EQ(a_requests.back().header("range"), "bytes=100000-");
    EXPECT_EQ(log.count_containing("ERROR", "] Hash mismatch for data/w.bin"), 1u);

    // Whatever lies there when a run finds every file up to date goes as well.
    write_file(app / fresh_name_for(a.name), a.content);
    write_file(app / fresh_name_for("gone.bin"), content_of(1000, 11));
    const auto again = runtime::block_on(run_patch(recorder.host(), state, test_settings(server.base_url())));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->message, "All files are up to date.");
    EXPECT_THAT(pieces_beneath(app), ElementsAre(like_a_piece.name));
}

// A name that is installed takes what earlier runs left for it, also in a run
// that fails for another file.
TEST(Pieces, ANameThatIsInstalledTakesItsLeftoversEvenInARunThatFails) {
    const GameFile c{"c.bin", content_of(50000, 1)};
    const GameFile lost{"lost.bin", content_of(1000, 2)};
    TestHttpServer server;
    TempDir dir;
    const fs::path app = dir / "app";
    publish_game(server, {c, lost}, {c, lost});
    server.respond("/files/lost.bin", 503);
    write_file(app / fresh_name_for(c.name), content_of(1000, 3));
    write_file(app / (fresh_name_for(c.name) + ".zst"), content_of(1000, 4));
    write_file(app / "c.bin.zst", content_of(1000, 5));
    AppState state{app};
    Recorder recorder;

    const auto answer = runtime::block_on(run_patch(recorder.host(), state, test_settings(server.base_url())));
    ASSERT_FALSE(answer);
    EXPECT_TRUE(read_all(app / c.name) == c.content);
    EXPECT_THAT(pieces_beneath(app), IsEmpty());
    EXPECT_FALSE(fs::exists(app / "c.bin.zst"));
}

}  // namespace
}  // namespace brask::patcher
