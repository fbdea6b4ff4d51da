#pragma once
// Installation folders with stand-in games for the launcher tests.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace brask::launcher::testing {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "brask-launcher-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(std::string_view name) const { return path_ / name; }

private:
    fs::path path_;
};

inline void write_file(const fs::path& file, std::string_view content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(content.data(), std::ssize(content));
}

// Copies a stand-in game to `dir/name` (folders created).
inline fs::path install_stub(const char* stub, const fs::path& dir, std::string_view name) {
    fs::path target = dir / name;
    fs::create_directories(target.parent_path());
    fs::copy_file(stub, target, fs::copy_options::overwrite_existing);
    return target;
}

// A name no other test process uses at the same time.
inline std::string unique_name(std::string_view stem) {
    return std::string(stem) + "-" + std::to_string(::getpid()) + ".exe";
}

// The "key=value" lines a stand-in writes into its working folder when it starts;
// nothing if it did not start within the time given.
inline std::optional<std::map<std::string, std::string>> wait_for_report(
    const fs::path& dir, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(dir / "started.txt")) {
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::map<std::string, std::string> report;
    std::ifstream in(dir / "started.txt");
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        if (eq != std::string::npos) report[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return report;
}

// True once /proc no longer lists `pid` (a zombie still counts as listed).
inline bool gone_within(pid_t pid, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (fs::exists(fs::path("/proc") / std::to_string(pid))) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A child started by a test, killed and reaped when the test ends.
class OwnedChild {
public:
    explicit OwnedChild(pid_t pid) : pid_(pid) {}
    ~OwnedChild() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    OwnedChild(const OwnedChild&) = delete;
    OwnedChild& operator=(const OwnedChild&) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

}  // namespace brask::launcher::testing
