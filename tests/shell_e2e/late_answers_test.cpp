// Page calls whose answers come after a long silence, from the test app's real
// commands against a patch server that holds its manifest back.
#include "shell_e2e.hpp"
#include "support/wait.hpp"

#include <xxhash.h>

#include <chrono>
#include <map>
#include <optional>
#include <vector>
#include <string>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using brask::testing::Program;
using brask::testing::read_file;
using brask::testing::wait_until;

json manifest_entry(const std::string& name, const std::string& content) {
    return {{"fileName", name}, {"size", content.size()}, {"hash", XXH3_64bits(content.data(), content.size())}};
}

std::size_t count_lines(const std::string& text, const std::string& line) {
    std::size_t count = 0;
    for (std::size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1))
        if (at == 0 || text[at - 1] == '\n') ++count;
    return count;
}

const std::string kGame = "#!/bin/sh\nexit 0\n";
const std::string kData(70000, 'd');

// The test app's patch server: two files, the manifest held back by `delays`
// (see proxy-patch-server). The test app reaches it through `env`.
class LatePatchServer {
public:
    LatePatchServer(const fs::path& root, const std::string& delays) : root_(root) {
        fs::path served = root / "patch-server";
        json manifest = json::array({manifest_entry("Brask.exe", kGame), manifest_entry("data/a.bin", kData)});
        brask::testing::write_file(served / "live" / "files.json", manifest.dump());
        brask::testing::write_file(served / "live" / "files" / "Brask.exe", kGame);
        brask::testing::write_file(served / "live" / "files" / "data" / "a.bin", kData);
        server_.emplace(BRASK_PROXY_PATCH_SERVER,
                        std::vector<std::string>{served.string(), delays, port_file().string(), requests().string()},
                        root, std::map<std::string, std::string>{});
        EXPECT_TRUE(wait_until([&] { return fs::exists(port_file()); }, 20s)) << server_->standard_error();
    }

    // `env` with this server as the HTTP proxy.
    std::map<std::string, std::string> proxied(std::map<std::string, std::string> env) const {
        env["http_proxy"] = "http://127.0.0.1:" + read_file(port_file());
        return env;
    }
    std::size_t manifest_requests() const { return count_lines(read_file(requests()), "GET live/files.json"); }
    std::string request_log() const { return read_file(requests()); }

private:
    fs::path port_file() const { return root_ / "proxy-port"; }
    fs::path requests() const { return root_ / "proxy-requests.log"; }

    fs::path root_;
    std::optional<Program> server_;
};

// The web view lets go of the script context of page messages after about 10 s
// without one. Five late calls, one after the other: each is answered 11.5 s
// after the page's last message, the last one after 21 s.
TEST_F(ShellE2e, CallsAnsweredAfterALongSilenceSettleOnceWithTheirOwnValues) {
    LatePatchServer patch_server(root_, "11.5,11.5,11.5,11.5,21");
    auto env = patch_server.proxied(env_);

    fs::path folder = root_ / "late";
    fs::create_directories(folder);
    Program app(BRASK_SHELL_TEST_APP, {folder.string(), "late-answers.html"}, folder, env);
    ASSERT_TRUE(app.started());
    fs::path log = folder / "logs" / "brask.log";
    bool done = wait_until([&] { return read_file(log).find("RESULT done") != std::string::npos || !app.running(); },
                           200s);
    ASSERT_TRUE(app.running()) << "the program ended: " << app.exit_code().value_or(-1) << "\n"
                               << app.standard_error();
    ASSERT_TRUE(done) << read_file(log) << app.standard_error();
    auto results = page_results(read_file(log));

    // Each late call got its own answer, after the silence.
    for (const json& call : results["count-before"]) {
        EXPECT_EQ(call["ok"], json(2)) << call;
        EXPECT_GE(call["ms"].get<int>(), 11000) << call;
    }
    EXPECT_EQ(results["patch"]["ok"], json({{"success", true},
                                            {"message", "Updated 2 of 2 files."},
                                            {"files_updated", 2},
                                            {"files_total", 2}}))
        << results["patch"];
    EXPECT_GE(results["patch"]["ms"].get<int>(), 11000);
    for (const json& call : results["count-after"]) {
        EXPECT_EQ(call["ok"], json(0)) << call;
        EXPECT_GE(call["ms"].get<int>(), 11000) << call;
    }
    EXPECT_GE(results["count-after"][1]["ms"].get<int>(), 20500);
    EXPECT_EQ(results["count-before"].size(), 2u);
    EXPECT_EQ(results["count-after"].size(), 2u);
    EXPECT_EQ(patch_server.manifest_requests(), 5u) << patch_server.request_log();
    EXPECT_TRUE(read_file(folder / "app" / "data" / "a.bin") == kData);

    // Calls after them are answered as ever.
    EXPECT_EQ(results["version"], json({{"ok", "0.2.25"}}));
    EXPECT_EQ(results["installed"], json({{"ok", true}}));
    EXPECT_EQ(results["channel"], json({{"ok", "live"}}));
    EXPECT_EQ(results["unknown"], json({{"error", "Command fetch_news  not found"}, {"type", "string"}}));
    EXPECT_FALSE(app.wait_for_exit(1s)) << app.standard_error();
}

// A call's answer that comes after its page was reloaded is dropped: the new
// page's own call of the same number waits for its own answer.
TEST_F(ShellE2e, AnAnswerForAReloadedPageIsDroppedQuietly) {
    LatePatchServer patch_server(root_, "4,8");
    fs::path folder = root_ / "reload";
    fs::create_directories(folder);
    Program app(BRASK_SHELL_TEST_APP, {folder.string(), "reload.html"}, folder, patch_server.proxied(env_));
    fs::path log = folder / "logs" / "brask.log";
    ASSERT_TRUE(wait_until([&] { return read_file(log).find("RESULT done") != std::string::npos; }, 60s))
        << read_file(log) << app.standard_error();
    auto results = page_results(read_file(log));
    EXPECT_EQ(results["after-reload"]["ok"], json({{"success", true},
                                                   {"message", "Updated 2 of 2 files."},
                                                   {"files_updated", 2},
                                                   {"files_total", 2}}))
        << results["after-reload"];
    EXPECT_EQ(patch_server.manifest_requests(), 2u) << patch_server.request_log();
}

}  // namespace
