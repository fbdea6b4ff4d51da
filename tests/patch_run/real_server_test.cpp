// Runs against real servers and real processes: nginx as the patch server (the
// happy path the demo takes), and a run killed mid-download that the next run
// resumes.
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "patch_fixture.hpp"
#include "support/test_http_server.hpp"

// posix_spawn is handed this environment, so each child process inherits the test's own variables.
extern char** environ;

namespace brask::patcher {
namespace {

using brask::testing::Behaviour;
using brask::testing::TempDir;
using brask::testing::TestHttpServer;
using brask::testing::write_file;
using namespace testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs a program without a shell; answers its exit status (-1 when it could
// not start), or its pid when `wait` is false.
int spawn_process(std::vector<std::string> args, bool wait) {
    // The pointers point into `args`, which this function owns by value, so they stay valid for
    // the whole spawn call.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does no PATH search, so argv[0] must be a full path; a nonzero result means the
    // program never started.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    if (!wait) return pid;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that ends by a signal also yields -1, because only a normal exit has an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Binding to port 0 makes the kernel pick an unused loopback port, which getsockname reads back.
// The socket is closed before returning, so the port may be taken again before nginx binds it;
// StaticServer retries with a fresh port.
std::uint16_t free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// nginx from scripts/static-server over a folder, stopped with the value.
class StaticServer {
public:
    // The state folder sits beside the served root. The same path goes to the script on start and
    // on stop, so stop finds the server that start began.
    explicit StaticServer(const fs::path& root) : state_(root.parent_path() / "nginx-state") {
        // nginx's workers may run as another user: let them read the folder.
        for (fs::path p = root; p != p.parent_path() && p.string().starts_with(fs::temp_directory_path().string());
             p = p.parent_path()) {
            // The loop walks up from root and stops at the filesystem root or on leaving the temp
            // directory, so only folders under the temp directory are changed.
            chmod(p.c_str(), 0755);
        }
        // Up to five starts, each on a new port. If every start fails, port_ stays 0 and running()
        // reports false.
        for (int tries = 0; tries < 5 && port_ == 0; ++tries) {
            const std::uint16_t port = free_port();
            if (spawn_process({"/bin/bash", BRASK_SOURCE_DIR "/scripts/static-server", "start", root.string(),
                               std::to_string(port), state_.string()},
                              true) == 0) {
                port_ = port;
            }
        }
    }
    // Stop runs even when no start succeeded, and its exit status is ignored.
    ~StaticServer() { spawn_process({"/bin/bash", BRASK_SOURCE_DIR "/scripts/static-server", "stop", state_.string()}, true); }

    bool running() const { return port_ != 0; }
    // The trailing slash makes this the server root, with files.json and files/ directly beneath
    // it.
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    fs::path state_;
    std::uint16_t port_ = 0;
};

TEST(RealPatchServer, InstallsFromNginxAndFindsEverythingCurrentNextTime) {
    LogLines log;
    TempDir dir;
    const fs::path root = dir / "www";
    // The second name uses a backslash as its separator, and the fourth has a space and a plus.
    // Each must still land at the right path and be fetched correctly.
    const std::vector<GameFile> files = {{"Brask.exe", "#!/bin/sh\necho brask\n"},
                                         {"data\\maps\\town.bin", content_of(300000, 1)},
                                         {"data/packed.bin", std::string(500000, 'p') + content_of(100, 2)},
                                         {"sound/a b+c.ogg", content_of(70000, 3)}};
    for (const auto& file : files) {
        std::string name = file.name;
        // On the server the backslash becomes a folder separator, so the file sits where
        // app/data/maps/town.bin is later expected.
        std::replace(name.begin(), name.end(), '\\', '/');
        write_file(root / "files" / name, file.content);
    }
    // Only packed.bin has a compressed variant. The check that no .zst file stays in app shows the
    // run unpacks it and removes the download.
    write_file(root / "files/data/packed.bin.zst", zstd_compress(files[2].content));
    write_file(root / "files.json", manifest_of(files));
    StaticServer nginx(root);
    ASSERT_TRUE(nginx.running());

    AppState state{dir / "app"};
    Recorder recorder;
    const PatchSettings settings = test_settings(nginx.base_url());
    const auto first = runtime::block_on(start_patching(recorder.host(), state, settings));
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, R"({"success":true,"message":"Updated 4 of 4 files.","files_updated":4,"files_total":4})");
    EXPECT_EQ(read_all(dir / "app/Brask.exe"), files[0].content);
    EXPECT_TRUE(fs::status(dir / "app/Brask.exe").permissions() != fs::perms::none &&
                (fs::status(dir / "app/Brask.exe").permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_EQ(read_all(dir / "app/data/maps/town.bin"), files[1].content);
    EXPECT_EQ(read_all(dir / "app/data/packed.bin"), files[2].content);
    EXPECT_FALSE(fs::exists(dir / "app/data/packed.bin.zst"));
    EXPECT_EQ(read_all(dir / "app/sound/a b+c.ogg"), files[3].content);
    EXPECT_THAT(recorder.status_sequence(), ::testing::ElementsAre("checking", "downloading", "complete"));
    EXPECT_TRUE(log.patcher("ERROR").empty());

    // Same state and settings as the first run, so every file should now count as current and
    // nothing is fetched.
    const auto second = runtime::block_on(start_patching(recorder.host(), state, settings));
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, R"({"success":true,"message":"All files are up to date.","files_updated":0,"files_total":4})");
}

// Starts a run in a child process and kills it, as a crash or a power cut would,
// once `written` tells that 256 KiB of its download are on disk.
void kill_run_once_written(const TestHttpServer& server, const fs::path& app,
                           const std::function<std::uintmax_t()>& written) {
    // With wait false the answer is the child's pid, or -1 when it could not start, which the
    // assertion rejects.
    const pid_t child = spawn_process({PATCH_RUN_CHILD, server.base_url(), app.string()}, false);
    ASSERT_GT(child, 0);
    // Polls every 5 ms for at most 2000 rounds (about 10 s). The kill follows either way.
    for (int i = 0; i < 2000 && written() < 256 * 1024; ++i) std::this_thread::sleep_for(5ms);
    // SIGKILL gives the child no chance to clean up, which is what the test needs to leave a
    // partial file.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // A normal exit here would mean the download finished before the kill.
    ASSERT_TRUE(WIFSIGNALED(status));
}

TEST(InterruptedRun, TheNextRunResumesWithRangeAndVerifies) {
    TempDir dir;
    const GameFile big{"data/big.bin", content_of(2 * 1024 * 1024, 5)};
    TestHttpServer server;
    server.serve("/files.json", manifest_of({big}));
    // Sixteen KiB chunks 20 ms apart make the 2 MiB body take about 2.5 s. The 256 KiB threshold
    // (16 chunks) is reached after about 320 ms, well before the end.
    server.set("/files/data/big.bin", Behaviour{.body = big.content, .chunk_delay = 20ms, .chunk_size = 16384});
    const fs::path target = dir / "app/data/big.bin";

    // The answer is 0 while the file does not exist yet, so polling can begin before the child
    // creates it.
    const auto on_disk = [&] {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(target, error);
        return error ? 0 : size;
    };
    ASSERT_NO_FATAL_FAILURE(kill_run_once_written(server, dir / "app", on_disk));
    const std::uintmax_t kept = fs::file_size(target);
    ASSERT_GT(kept, 0u);
    ASSERT_LT(kept, big.content.size());

    server.set("/files/data/big.bin", Behaviour{.body = big.content});
    // Clearing the records means only the resuming run's requests are counted below.
    server.clear_records();
    EXPECT_EQ(spawn_process({PATCH_RUN_CHILD, server.base_url(), (dir / "app").string()}, true), 0);
    const auto requests = server.requests("/files/data/big.bin");
    ASSERT_EQ(requests.size(), 1u);
    // The resume must start at exactly the kept size; for example, kept = 262144 gives
    // "bytes=262144-".
    EXPECT_EQ(requests[0].header("range"), "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(read_all(target), big.content);
}

// A name that is written anew waits for its bytes in a piece of its own. A run
// killed meanwhile leaves that piece; the next run takes it up again, verifies
// it, puts it in the name's place and leaves nothing behind.
TEST(InterruptedRun, ThePieceOfANameWrittenAnewIsTakenUpAndNothingIsLeft) {
    TempDir dir;
    const GameFile big{"data/big.bin", content_of(2 * 1024 * 1024, 6)};
    TestHttpServer server;
    server.serve("/files.json", manifest_of({big}));
    server.set("/files/data/big.bin", Behaviour{.body = big.content, .chunk_delay = 20ms, .chunk_size = 16384});
    const fs::path app = dir / "app";
    write_file(dir / "old.bin", "the player's old copy");
    fs::create_directories(app / "data");
    // The name starts out as a link to a file outside app. The run must not write through it.
    fs::create_symlink(dir / "old.bin", app / big.name);
    const auto pieces = [&] {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(app)) {
            if (entry.path().filename().string().starts_with(".brask-")) found.push_back(entry.path());
        }
        return found;
    };
    const auto piece_size = [&]() -> std::uintmax_t {
        const auto found = pieces();
        std::error_code error;
        // Any count of pieces other than exactly one reads as 0, so the kill waits for a single
        // piece to reach 256 KiB.
        const std::uintmax_t size = found.size() == 1 ? fs::file_size(found[0], error) : 0;
        return error ? 0 : size;
    };

    ASSERT_NO_FATAL_FAILURE(kill_run_once_written(server, app, piece_size));
    ASSERT_EQ(pieces().size(), 1u);
    const std::uintmax_t kept = piece_size();
    ASSERT_GT(kept, 0u);
    ASSERT_LT(kept, big.content.size());
    // After the kill the link is still at the name: the partial bytes went only into the piece.
    EXPECT_TRUE(fs::is_symlink(app / big.name));

    server.set("/files/data/big.bin", Behaviour{.body = big.content});
    server.clear_records();
    EXPECT_EQ(spawn_process({PATCH_RUN_CHILD, server.base_url(), app.string()}, true), 0);
    const auto requests = server.requests("/files/data/big.bin");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("range"), "bytes=" + std::to_string(kept) + "-");
    // symlink_status inspects the name itself rather than the link target, so this proves the link
    // was replaced by a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(app / big.name)));
    EXPECT_EQ(read_all(app / big.name), big.content);
    EXPECT_THAT(pieces(), ::testing::IsEmpty());
    // The file the link pointed to keeps its bytes.
    EXPECT_EQ(read_all(dir / "old.bin"), "the player's old copy");
}

}  // namespace
}  // namespace brask::patcher
