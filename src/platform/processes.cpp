#include "platform/processes.hpp"

#include "platform/read_file.hpp"

#include <charconv>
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

// Above anything a /proc entry read here holds: the kernel keeps a program's
// arguments and environment together under 6 MiB.
constexpr std::size_t kProcFileLimit = 8 * 1024 * 1024;

// Empty when the file cannot be read (the process may have ended meanwhile).
std::string read_small_file(const fs::path& file) { return read_whole_file(file, kProcFileLimit).value_or(""); }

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
std::string command_name(const fs::path& dir) {
    std::string comm = read_small_file(dir / "comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return comm;
}

std::string fallback_name(const fs::path& dir) {
    std::string cmdline = read_small_file(dir / "cmdline");
    std::string first = cmdline.substr(0, cmdline.find('\0'));
    if (!first.empty()) return fs::path(first).filename().string();
    return command_name(dir);
}

// A script started as a program ("#!" first line) runs its interpreter: the
// executable link names the interpreter, while the kernel names the process
// after the script (its command name, cut to 15 bytes), whose path follows the
// interpreter and its one optional word on the command line.
std::optional<fs::path> script_of(const fs::path& dir, const fs::path& exe) {
    constexpr std::size_t kCommandNameLength = 15;
    const auto shortened = [](const fs::path& path) { return path.filename().string().substr(0, kCommandNameLength); };
    const std::string comm = command_name(dir);
    if (comm.empty() || shortened(exe) == comm) return std::nullopt;

    const std::string cmdline = read_small_file(dir / "cmdline");
    std::size_t start = cmdline.find('\0');
    for (int word = 1; word <= 2 && start != std::string::npos && start + 1 < cmdline.size(); ++word) {
        const std::size_t end = cmdline.find('\0', start + 1);
        fs::path script = cmdline.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        start = end;
        if (shortened(script) != comm) continue;
        if (script.is_absolute()) return script;
        std::error_code ec;
        fs::path cwd = fs::read_symlink(dir / "cwd", ec);
        return ec ? std::nullopt : std::optional<fs::path>(cwd / script);
    }
    return std::nullopt;
}

std::optional<ProcessInfo> read_process(const fs::path& dir, pid_t pid) {
    std::error_code ec;
    fs::path exe = fs::read_symlink(dir / "exe", ec);
    if (!ec) {
        exe = without_deleted_mark(std::move(exe));
        if (auto script = script_of(dir, exe)) return ProcessInfo{pid, script->filename().string(), *script};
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
