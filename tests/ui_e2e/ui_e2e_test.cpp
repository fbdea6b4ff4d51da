// End-to-end run of the real program with its real pages: a fresh install patched
// from a local nginx, then the countdown starting the game. Runs on the X server and
// D-Bus session that the test command starts around this program.
#include "support/command_output.hpp"
#include "support/program.hpp"
#include "support/regex.hpp"
#include "support/temp_dir.hpp"
#include "support/user_folders.hpp"
#include "support/wait.hpp"
#include "support/x11_windows.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using brask::testing::command_output;
using brask::testing::Program;
using brask::testing::read_file;
using brask::testing::viewable_windows;
using brask::testing::wait_until;

std::string quoted(const fs::path& path) {
    std::string text = "'";
    text += path.string();
    text += '\'';
    return text;
}

// Whether nothing listens on the port of the compiled-in patch server.
bool loopback_port_free(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return free;
}

// The second of the day of the first log line holding `text`, if there is one.
std::optional<int> logged_at(const std::string& log, const std::string& text) {
    std::istringstream lines(log);
    std::smatch time;
    static const std::regex stamp(R"(^\[\d{4}-\d\d-\d\d\]\[(\d\d):(\d\d):(\d\d)\])");
    for (std::string line; std::getline(lines, line);) {
        if (line.find(text) == std::string::npos || !std::regex_search(line, time, stamp)) continue;
        return std::stoi(time[1]) * 3600 + std::stoi(time[2]) * 60 + std::stoi(time[3]);
    }
    return std::nullopt;
}

std::uint64_t xxh3_of(const fs::path& file) {
    std::string out = command_output("xxhsum -H3 " + quoted(file) + " 2>/dev/null");
    auto equals = out.rfind("= ");
    return equals == std::string::npos ? 0 : std::stoull(out.substr(equals + 2), nullptr, 16);
}

// A private temporary world: home, runtime and data folders, a patch server on
// the compiled-in port serving a freshly generated game, and a program folder.
class UiE2e : public ::testing::Test {
protected:
    void SetUp() override {
        // nginx's workers drop to an unprivileged user: they must reach the served game.
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);

        ASSERT_TRUE(loopback_port_free(BRASK_PATCH_PORT))
            << "port " << BRASK_PATCH_PORT << " on 127.0.0.1 is taken; the program under test has it "
            << "compiled in, so stop whatever listens there";
        ASSERT_EQ(std::system((std::string("python3 ") + BRASK_FIXTURE_GAME + " " + quoted(root_ / "server") + " " +
                               quoted(marker())).c_str()), 0);
        server_started_ = std::system((std::string(BRASK_STATIC_SERVER) + " start " + quoted(root_ / "server") +
                                       " " + std::to_string(BRASK_PATCH_PORT) + " " + quoted(server_state()))
                                          .c_str()) == 0;
        ASSERT_TRUE(server_started_);

        exe_ = brask::testing::copy_program(BRASK_LAUNCHER, root_ / "program");
    }

    void TearDown() override {
        // The game outlives the launcher by design; its pid is the marker's second line.
        std::istringstream started(read_file(marker()));
        std::string cwd;
        pid_t game = 0;
        if (std::getline(started, cwd) && started >> game && game > 0) ::kill(game, SIGKILL);
        if (server_started_) {
            std::system((std::string(BRASK_STATIC_SERVER) + " stop " + quoted(server_state())).c_str());
        }
    }

    fs::path marker() const { return root_ / "game-started"; }
    fs::path server_state() const { return root_ / "nginx"; }
    fs::path program_log() const { return root_ / "program" / "logs" / "brask.log"; }

    brask::testing::TempDir temp_{"brask-ui-e2e"};
    const fs::path root_ = temp_.path();
    std::map<std::string, std::string> env_ = brask::testing::private_user_folders(root_);
    fs::path exe_;
    bool server_started_ = false;
};

TEST_F(UiE2e, FreshInstallIsPatchedAndTheCountdownStartsTheGame) {
    Program program(exe_, {}, root_ / "program", env_);
    ASSERT_TRUE(program.started());
    auto log = [&] { return read_file(program_log()); };
    auto diagnostics = [&] { return log() + program.standard_error(); };

    // The splash window comes first, alone; then the main window replaces it.
    bool splash_alone = false;
    std::vector<std::string> main_window;
    ASSERT_TRUE(wait_until([&] {
        if (!program.running()) return true;
        main_window = viewable_windows("814x486");
        if (!viewable_windows("150x150").empty() && main_window.empty()) splash_alone = true;
        return main_window.size() == 1;
    }, 60s)) << diagnostics();
    ASSERT_TRUE(program.running()) << diagnostics();
    EXPECT_TRUE(splash_alone) << "no 150x150 splash window was seen before the main window";
    EXPECT_TRUE(wait_until([] { return viewable_windows("150x150").empty(); }, 5s));

    // The page drives the patch run; the native side logs its end.
    ASSERT_TRUE(wait_until([&] {
        std::string text = log();
        return text.find("Patching complete") != std::string::npos ||
               text.find("handlePatch error") != std::string::npos || !program.running();
    }, 60s)) << diagnostics();
    auto complete_seen = Clock::now();

    // The main window during the countdown (its play button counts down), or
    // showing what went wrong.
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(brask::testing::save_screenshot(main_window.front(),
                                                fs::path(BRASK_SCREENSHOT_DIR) / "ui_e2e_main.png"));
    std::string text = log();
    ASSERT_EQ(text.find("handlePatch error"), std::string::npos) << text;
    ASSERT_NE(text.find("Patching complete"), std::string::npos) << diagnostics();

    // Every file of the server's manifest is installed, byte for byte.
    json manifest = json::parse(read_file(root_ / "server" / "live" / "files.json"));
    ASSERT_FALSE(manifest.empty());
    for (const auto& entry : manifest) {
        std::string name = entry["fileName"];
        std::ranges::replace(name, '\\', '/');
        fs::path installed = root_ / "program" / "app" / name;
        ASSERT_TRUE(fs::is_regular_file(installed)) << installed;
        EXPECT_EQ(fs::file_size(installed), entry["size"].get<std::uint64_t>()) << name;
        EXPECT_EQ(xxh3_of(installed), entry["hash"].get<std::uint64_t>()) << name;
    }

    // The countdown ends by starting the game in the install folder.
    ASSERT_TRUE(wait_until([&] { return fs::exists(marker()); },
                           std::chrono::duration_cast<std::chrono::milliseconds>(complete_seen + 15s - Clock::now())))
        << "the game was not started within 15 s of the download's end\n" << diagnostics();
    std::string started = read_file(marker());
    EXPECT_EQ(fs::path(started.substr(0, started.find('\n'))), fs::canonical(root_ / "program" / "app"));
    text = log();
    auto completed = logged_at(text, "Patching complete");
    auto spawned = logged_at(text, "Game spawned");
    ASSERT_TRUE(completed && spawned) << text;
    int waited = (*spawned - *completed + 86400) % 86400;
    EXPECT_GE(waited, 9) << "the game started before the ten-second countdown ran out\n" << text;
    // The launch outlives the early-exit probe and the launcher stays up.
    EXPECT_TRUE(wait_until([&] { return log().find("Game launched OK") != std::string::npos; }, 10s)) << log();
    text = log();

    // The page's own log lines carry their place in the page's script.
    const std::string page = R"(\]\[webview:[^\]\s]+@brask://localhost/assets/index-[\w-]+\.js:\d+:\d+\]\[INFO\] )";
    EXPECT_TRUE(std::regex_search(text, std::regex(page + "Self-update: checking on 'live' channel"))) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(page + "handlePatch: installed=false, running=false"))) << text;
    EXPECT_TRUE(program.running()) << diagnostics();
}

}  // namespace
