// Start-up of the launcher next to the minimal WebKitGTK program: the time from
// exec until a window shows what its page draws. Runs alternate between the two
// programs; prints every run, the medians and their ratios; asserts nothing.
//
//   bench_startup <runs> <launcher> <minimal_webview> <minimal page address> <scratch folder>
//
// Needs $DISPLAY (an X server without a window manager, such as Xvfb) and a
// session bus. "painted": the window's picture holds more than one colour, so
// the page's content is there, not only a fill.
#include "paint_watch.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using brask::bench::Clock;
using brask::bench::Frame;
using brask::bench::PaintWatch;
using namespace std::chrono_literals;

// Every deadline counts from exec, not from the step before it. The main window's 60 s therefore
// includes the time spent waiting on the splash.
constexpr auto kLimit = 60s;

// pid stays -1 when the spawn failed. at is taken just before posix_spawn, so every timing
// includes the spawn itself.
struct Started {
    pid_t pid = -1;
    Clock::time_point at;
};

// Copies the current environment and lets extra_env override it by name, so the HOME in extra_env
// replaces the inherited one. It then spawns argv[0] as a path: this is posix_spawn, not
// posix_spawnp, so there is no PATH lookup.
Started start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra_env,
              const fs::path& output) {
    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : extra_env) env[name] = value;
    std::vector<std::string> env_text;
    for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
    // These pointers point into env_text and args, which stay alive until the function returns and
    // so outlast the posix_spawn call.
    std::vector<char*> env_ptrs, arg_ptrs;
    for (auto& text : env_text) env_ptrs.push_back(text.data());
    env_ptrs.push_back(nullptr);
    std::vector<std::string> args = argv;
    for (auto& text : args) arg_ptrs.push_back(text.data());
    arg_ptrs.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The dup2 runs after the open, so stderr goes to the same truncated file as the new stdout.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    Started started;
    started.at = Clock::now();
    if (posix_spawn(&started.pid, arg_ptrs[0], &actions, nullptr, arg_ptrs.data(), env_ptrs.data()) != 0)
        started.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

// Sends SIGTERM first and checks up to 50 times, 100 ms apart, for about 5 s in all. It then sends
// SIGKILL and waits without WNOHANG, so the child is reaped either way. The -1 pid of a failed
// spawn is skipped.
void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        ::usleep(100 * 1000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Milliseconds from exec until the window of this size maps and until it shows
// content; nothing for a step that did not happen within the limit.
struct Paint {
    std::optional<double> mapped;
    std::optional<double> painted;
};

double ms_since(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Both steps share one deadline, exec + 60 s. A window that never maps leaves both fields empty.
// The painted time is the chosen frame's capture time, not the moment the check returned, and
// grabs come 2 ms apart.
Paint watch_paint(PaintWatch& watch, Clock::time_point exec, int width, int height) {
    Paint paint;
    auto window = watch.wait_for_map(width, height, exec + kLimit);
    if (!window) return paint;
    paint.mapped = ms_since(exec, Clock::now());
    auto frame = watch.grab_until(*window, exec + kLimit, [](const Frame& f) { return f.has_content(); }, 2ms);
    if (frame) paint.painted = ms_since(exec, frame->taken);
    return paint;
}

// Drops the missing runs and sorts the rest. An even count averages the two middle values: {3, 1,
// 4, 2} sorts to 1 2 3 4 and gives 2.5. No known value gives nothing.
std::optional<double> median(std::vector<std::optional<double>> values) {
    std::vector<double> known;
    for (auto value : values)
        if (value) known.push_back(*value);
    if (known.empty()) return std::nullopt;
    std::sort(known.begin(), known.end());
    std::size_t middle = known.size() / 2;
    return known.size() % 2 ? known[middle] : (known[middle - 1] + known[middle]) / 2;
}

// The text is seven characters wide either way, so the columns stay aligned, and a missing value
// shows as a dash.
std::string text(std::optional<double> ms) { return ms ? fmt::format("{:7.0f}", *ms) : std::string("      -"); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        fmt::print(stderr, "usage: bench_startup <runs> <launcher> <minimal_webview> <page address> <scratch>\n");
        return 2;
    }
    // atoi gives 0 for a non-number, which means no runs: only the header and an all-dash median
    // line are printed.
    const int runs = std::atoi(argv[1]);
    const fs::path launcher = argv[2];
    const std::string minimal = argv[3];
    const std::string page = argv[4];
    const fs::path scratch = argv[5];

    // The launcher keeps `app` and `logs` beside itself, and its user folders
    // stay across runs, as a player's do.
    const fs::path program_dir = scratch / "launcher";
    fs::create_directories(program_dir);
    const fs::path program = program_dir / "brask-launcher";
    // overwrite_existing lets the same scratch folder serve again, with the newest launcher copied
    // over the old one.
    fs::copy_file(launcher, program, fs::copy_options::overwrite_existing);
    std::map<std::string, std::string> user_env;
    for (const char* dir : {"home", "runtime", "data", "config", "cache"}) fs::create_directories(scratch / dir);
    // Sets the runtime folder to exactly owner read, write and execute, the 0700 that
    // XDG_RUNTIME_DIR calls for.
    fs::permissions(scratch / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    user_env = {{"HOME", (scratch / "home").string()},
                {"XDG_RUNTIME_DIR", (scratch / "runtime").string()},
                {"XDG_DATA_HOME", (scratch / "data").string()},
                {"XDG_CONFIG_HOME", (scratch / "config").string()},
                {"XDG_CACHE_HOME", (scratch / "cache").string()}};

    // The watch is created before the first spawn, so the map event of the first window cannot be
    // missed.
    PaintWatch watch;
    std::vector<std::optional<double>> minimal_painted, splash_mapped, splash_painted, main_mapped, main_painted;
    fmt::print("run  minimal painted | splash mapped painted | main mapped painted   (ms from exec)\n");
    for (int run = 1; run <= runs; ++run) {
        // The minimal program goes first in each run, and a 300 ms pause follows each stop before
        // the next program starts.
        Started small = start({minimal, page, "150", "150"}, user_env, scratch / "minimal.out");
        Paint minimal_paint = watch_paint(watch, small.at, 150, 150);
        stop(small.pid);
        ::usleep(300 * 1000);

        Started full = start({program.string()}, user_env, scratch / "launcher.out");
        // The splash and the main window are told apart only by size, 150x150 and 814x486. The
        // main window is watched only after the splash step ends, but both are timed from the same
        // exec.
        Paint splash = watch_paint(watch, full.at, 150, 150);
        Paint main_window = watch_paint(watch, full.at, 814, 486);
        stop(full.pid);
        ::usleep(300 * 1000);

        minimal_painted.push_back(minimal_paint.painted);
        splash_mapped.push_back(splash.mapped);
        splash_painted.push_back(splash.painted);
        main_mapped.push_back(main_window.mapped);
        main_painted.push_back(main_window.painted);
        fmt::print("{:3}          {} | {}        {} | {}     {}\n", run, text(minimal_paint.painted), text(splash.mapped),
                   text(splash.painted), text(main_window.mapped), text(main_window.painted));
        std::fflush(stdout);
    }

    auto m_minimal = median(minimal_painted);
    auto m_splash = median(splash_painted);
    auto m_main = median(main_painted);
    fmt::print("median       {} | {}        {} | {}     {}\n", text(m_minimal), text(median(splash_mapped)),
               text(m_splash), text(median(main_mapped)), text(m_main));
    // The ratios are printed only when all three medians exist.
    if (m_minimal && m_splash && m_main) {
        fmt::print("splash painted / minimal painted: {:.2f} (goal 1.30)\n", *m_splash / *m_minimal);
        // 1000 ms is taken off the main median before the ratio. The goals are only printed, never
        // checked, and the program returns 0 either way.
        fmt::print("main painted - 1000 ms hand-over, / minimal painted: {:.2f} (goal 1.30)\n",
                   (*m_main - 1000) / *m_minimal);
    }
    return 0;
}
