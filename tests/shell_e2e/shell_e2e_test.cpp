// End-to-end runs of the program and of the shell with a test page set, on the
// X server and D-Bus session that the test command starts around this program.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return done();
}

std::string command_output(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t count = std::fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, count);
        ::pclose(pipe);
    }
    return output;
}

// A started program: its output goes to files in its folder.
class Program {
public:
    Program(const fs::path& executable, std::vector<std::string> args, const fs::path& output_dir,
            const std::map<std::string, std::string>& env)
        : stdout_(output_dir / "stdout.txt"), stderr_(output_dir / "stderr.txt") {
        std::vector<std::string> argv_text{executable.string()};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& arg : argv_text) argv.push_back(arg.data());
        argv.push_back(nullptr);

        std::vector<std::string> env_text;
        for (char** entry = environ; *entry; ++entry) {
            std::string_view line(*entry);
            if (!env.contains(std::string(line.substr(0, line.find('='))))) env_text.emplace_back(line);
        }
        for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& line : env_text) envp.push_back(line.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, stdout_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, stderr_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program() { stop(); }

    bool started() const { return pid_ > 0; }

    // The exit status, or nothing while it still runs after `limit`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit) {
        std::optional<int> code;
        wait_until([&] {
            if (pid_ <= 0) return true;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
            pid_ = -1;
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        }, limit);
        return code;
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        if (!wait_for_exit(5s)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    std::string standard_error() const { return read_file(stderr_); }

private:
    pid_t pid_ = -1;
    fs::path stdout_, stderr_;
};

// A fresh temporary folder with a private home, runtime and data folders, so
// that runs neither share the single-instance socket nor page storage with others.
class ShellE2e : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/brask-shell-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        for (const char* dir : {"home", "runtime", "data", "config"}) fs::create_directories(root_ / dir);
        fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        env_ = {{"HOME", (root_ / "home").string()},
                {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
                {"XDG_DATA_HOME", (root_ / "data").string()},
                {"XDG_CONFIG_HOME", (root_ / "config").string()}};
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // A program folder holding a copy of `executable` (the program keeps `app`
    // and `logs` beside itself).
    fs::path program_folder(const std::string& name, const fs::path& executable) {
        fs::path folder = root_ / name;
        fs::create_directories(folder);
        fs::copy_file(executable, folder / executable.filename());
        return folder / executable.filename();
    }

    fs::path user_log() const { return root_ / "data" / "com.brask.launcher" / "logs" / "Brask.log"; }

    fs::path root_;
    std::map<std::string, std::string> env_;
};

// Windows of the display with the given size whose map state is viewable.
int viewable_windows(const std::string& size) {
    int count = 0;
    std::istringstream tree(command_output("xwininfo -root -tree"));
    for (std::string line; std::getline(tree, line);) {
        if (line.find(" " + size + "+") == std::string::npos) continue;
        std::istringstream fields(line);
        std::string id;
        fields >> id;
        if (command_output("xwininfo -id " + id).find("Map State: IsViewable") != std::string::npos) ++count;
    }
    return count;
}

// The "RESULT <name> <json>" lines the test page logs.
std::map<std::string, json> page_results(const std::string& log) {
    std::map<std::string, json> results;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        auto at = line.find("RESULT ");
        if (at == std::string::npos) continue;
        std::string rest = line.substr(at + 7);
        auto space = rest.find(' ');
        results[rest.substr(0, space)] = json::parse(rest.substr(space + 1), nullptr, false);
    }
    return results;
}

TEST_F(ShellE2e, PagesReachCommandsOperationsAndEventsThroughTheBridge) {
    fs::path folder = root_ / "bridge";
    fs::create_directories(folder);
    Program app(BRASK_SHELL_TEST_APP, {folder.string()}, folder, env_);
    ASSERT_TRUE(app.started());
    fs::path log = folder / "logs" / "brask.log";
    ASSERT_TRUE(wait_until([&] { return read_file(log).find("RESULT done") != std::string::npos; }, 60s))
        << read_file(log) << app.standard_error();
    auto results = page_results(read_file(log));

    EXPECT_EQ(results["version"], json({{"ok", "0.2.25"}}));
    EXPECT_EQ(results["channel"], json({{"ok", "live"}}));
    // Failures reach the page as the error text itself.
    EXPECT_EQ(results["capitalised"], json({{"error", "Command Fetch_news not found"}, {"type", "string"}}));
    EXPECT_EQ(results["trailing-space"], json({{"error", "Command get_app_version  not found"}, {"type", "string"}}));
    EXPECT_EQ(results["unprovided"],
              json({{"error", "The operation plugin:path|join is not provided by this launcher"}, {"type", "string"}}));
    EXPECT_EQ(results["hide"], json({{"error", "Command plugin:window|hide not allowed by ACL"}, {"type", "string"}}));
    // The policy header admits the page's own inline script by its hash only.
    EXPECT_EQ(results["inline-with-hash"], json(true));
    EXPECT_EQ(results["inline-without-hash"], json(false));

    const json& event = results["event"];
    ASSERT_TRUE(event.is_object()) << event;
    EXPECT_EQ(event["message"]["event"], "remote-config-updated");
    EXPECT_EQ(event["message"]["id"], event["eventId"]);
    EXPECT_GE(event["message"]["payload"]["tick"].get<int>(), 1);
    EXPECT_EQ(event["unlisten"], json({{"ok", nullptr}}));

    // close_splashscreen closed the splash window and showed the main one.
    EXPECT_EQ(results["task"], json({{"ok", {{"game_name", ""}, {"game_version", ""}, {"game_binary", ""},
                                             {"delete", json::array()}, {"news", nullptr}}}}));
    EXPECT_EQ(results["news"], json({{"ok", nullptr}}));
    EXPECT_EQ(results["game-installed"], json({{"ok", false}}));
    EXPECT_EQ(results["show"], json({{"ok", nullptr}}));
    EXPECT_TRUE(wait_until([] { return viewable_windows("814x486") == 1; }, 10s));
    EXPECT_EQ(viewable_windows("150x150"), 0);
    app.stop();

    // The next run finds the page's local storage and restarts the program, which
    // ends through "plugin:process|exit".
    fs::path next_folder = root_ / "bridge-again";
    fs::create_directories(next_folder);
    Program next(BRASK_SHELL_TEST_APP, {next_folder.string()}, next_folder, env_);
    EXPECT_EQ(next.wait_for_exit(60s), std::optional<int>(7)) << next.standard_error();
    auto next_results = page_results(read_file(next_folder / "logs" / "brask.log"));
    EXPECT_EQ(next_results["stored"], json("first"));
    EXPECT_EQ(next_results["restarted"], json(true));
    EXPECT_FALSE(next_results.contains("restart")) << "the restart answered: " << next_results["restart"];
}

TEST_F(ShellE2e, ProgramShowsItsMainWindowAndASecondStartHandsOver) {
    fs::path first = program_folder("first", BRASK_LAUNCHER);
    Program program(first, {}, first.parent_path(), env_);
    ASSERT_TRUE(program.started());
    // The splash page hands over to the main window by itself.
    ASSERT_TRUE(wait_until([] { return viewable_windows("814x486") == 1; }, 30s)) << program.standard_error();
    EXPECT_EQ(viewable_windows("150x150"), 0);
    std::this_thread::sleep_for(1s);  // let the page paint
    fs::path screenshot = fs::path(BRASK_SCREENSHOT_DIR) / "shell_e2e_main.png";
    EXPECT_EQ(std::system(("import -window root '" + screenshot.string() + "'").c_str()), 0);

    std::string program_log = read_file(first.parent_path() / "logs" / "brask.log");
    EXPECT_TRUE(program_log.starts_with("[")) << program_log;
    EXPECT_NE(program_log.substr(0, program_log.find('\n')).find("[app_lib][INFO] Channel (baked in): live"),
              std::string::npos)
        << program_log;

    fs::path second = program_folder("second", BRASK_LAUNCHER);
    Program again(second, {"--from-second"}, second.parent_path(), env_);
    EXPECT_EQ(again.wait_for_exit(15s), std::optional<int>(0));
    EXPECT_FALSE(fs::exists(second.parent_path() / "logs" / "brask.log"));
    std::string user_lines = read_file(user_log());
    EXPECT_EQ(user_lines.find("Channel (baked in)"), user_lines.rfind("Channel (baked in)"));
    EXPECT_FALSE(program.wait_for_exit(0ms)) << "the first instance ended";
}

TEST_F(ShellE2e, StartUpFailuresStopWithStatus101) {
    // A malformed channel text stops the program before any window exists.
    fs::path bad = program_folder("bad-channel", BRASK_BAD_CHANNEL_LAUNCHER);
    Program bad_channel(bad, {}, bad.parent_path(), env_);
    EXPECT_EQ(bad_channel.wait_for_exit(30s), std::optional<int>(101));
    EXPECT_NE(bad_channel.standard_error().find("channels.json is malformed at compile time"), std::string::npos)
        << bad_channel.standard_error();

    // A program folder where `logs` is a file: the log folder cannot be made.
    fs::path blocked = program_folder("blocked", BRASK_LAUNCHER);
    std::ofstream(blocked.parent_path() / "logs") << "not a folder";
    Program no_logs(blocked, {}, blocked.parent_path(), env_);
    EXPECT_EQ(no_logs.wait_for_exit(30s), std::optional<int>(101));
    EXPECT_NE(no_logs.standard_error().find("error while running Brask"), std::string::npos)
        << no_logs.standard_error();
    EXPECT_EQ(viewable_windows("814x486") + viewable_windows("150x150"), 0);
}

}  // namespace
