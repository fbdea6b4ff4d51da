#include "platform/processes.hpp"

#include <charconv>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

namespace brask::platform {
namespace {

namespace fs = std::filesystem;

std::optional<pid_t> parse_pid(std::string_view text) {
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (ec != std::errc{} || end != text.data() + text.size() || pid <= 0) return std::nullopt;
    return pid;
}

std::string read_small_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The kernel marks the executable link of a program whose file was replaced or
// removed since it started; the process still runs the program of that path.
fs::path without_deleted_mark(fs::path path) {
    constexpr std::string_view mark = " (deleted)";
    std::string text = path.string();
    if (text.ends_with(mark)) text.resize(text.size() - mark.size());
    return text;
}

// State letter of /proc/<pid>/stat: the field after the parenthesised command name.
char state_of(const fs::path& dir) {
    std::string stat = read_small_file(dir / "stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return '?';
    return stat[close + 2];
}

// The program's name when its executable may not be read: the file name of the
// first command-line word, or else the kernel's (shortened) command name.
std::string fallback_name(const fs::path& dir) {
    std::string cmdline = read_small_file(dir / "cmdline");
    std::string first = cmdline.substr(0, cmdline.find('\0'));
    if (!first.empty()) return fs::path(first).filename().string();
    std::string comm = read_small_file(dir / "comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return comm;
}

std::optional<ProcessInfo> read_process(const fs::path& dir, pid_t pid) {
    std::error_code ec;
    fs::path exe = fs::read_symlink(dir / "exe", ec);
    if (!ec) {
        exe = without_deleted_mark(std::move(exe));
        return ProcessInfo{pid, exe.filename().string(), exe};
    }
    // The link is unreadable for other users' processes, kernel threads and
    // processes that have ended; the last are no longer running.
    char state = state_of(dir);
    if (state == 'Z' || state == 'X' || state == '?') return std::nullopt;
    return ProcessInfo{pid, fallback_name(dir), std::nullopt};
}

}  // namespace

std::vector<ProcessInfo> list_processes() {
    std::vector<ProcessInfo> processes;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        auto pid = parse_pid(it->path().filename().native());
        if (!pid) continue;
        if (auto info = read_process(it->path(), *pid)) processes.push_back(std::move(*info));
    }
    return processes;
}

}  // namespace brask::platform
