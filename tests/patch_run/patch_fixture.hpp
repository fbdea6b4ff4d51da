#pragma once
// What the patch-run tests share: a host that records events and task-bar
// requests, the log lines of one test, game content with its manifest, and a
// state and settings pointed at a test server.
#include <gtest/gtest.h>
#include <xxhash.h>
#include <zstd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "log/install.hpp"
#include "patcher/patch_host.hpp"
#include "patcher/patch_run.hpp"
#include "support/pseudo_random.hpp"
#include "support/regex.hpp"
#include "support/temp_dir.hpp"
#include "support/test_http_server.hpp"

namespace brask::patcher::testing {

// Events as sent, and task-bar requests (-1 for "no progress").
class Recorder {
public:
    PatchHost host() {
        auto self = state_;
        PatchHost host;
        host.emit = [self](std::string_view event, std::string_view payload) {
            std::lock_guard lock(self->mutex);
            self->events.emplace_back(event, payload);
        };
        host.show_taskbar_progress = [self](unsigned value) {
            std::lock_guard lock(self->mutex);
            self->taskbar.push_back(static_cast<int>(value));
        };
        host.hide_taskbar_progress = [self] {
            std::lock_guard lock(self->mutex);
            self->taskbar.push_back(-1);
        };
        return host;
    }

    std::vector<nlohmann::json> payloads() const {
        std::lock_guard lock(state_->mutex);
        std::vector<nlohmann::json> out;
        for (const auto& [event, payload] : state_->events) {
            EXPECT_EQ(event, "patch-progress");
            out.push_back(nlohmann::json::parse(payload));
        }
        return out;
    }
    std::vector<std::string> raw_payloads() const {
        std::lock_guard lock(state_->mutex);
        std::vector<std::string> out;
        for (const auto& entry : state_->events) out.push_back(entry.second);
        return out;
    }
    // The statuses with runs of the same status collapsed: {"checking", "downloading", "complete"}.
    std::vector<std::string> status_sequence() const {
        std::vector<std::string> out;
        for (const auto& payload : payloads()) {
            const std::string status = payload["status"];
            if (out.empty() || out.back() != status) out.push_back(status);
        }
        return out;
    }
    std::vector<int> taskbar() const {
        std::lock_guard lock(state_->mutex);
        return state_->taskbar;
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::vector<std::pair<std::string, std::string>> events;
        std::vector<int> taskbar;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The log facility writes into a folder of this process; each test reads the
// lines written since it began, without their time stamps.
class LogLines {
public:
    LogLines() {
        static const brask::testing::TempDir folder("brask-patch-run-log");  // removed at exit
        static const bool installed = log::install({.user_folder = folder.path() / "user", .user_name = "Brask",
                                                    .program_folder = folder.path() / "program",
                                                    .program_name = "brask"})
                                          .has_value();
        EXPECT_TRUE(installed);
        file_ = folder.path() / "program" / "brask.log";
        start_ = std::filesystem::exists(file_) ? std::filesystem::file_size(file_) : 0;
    }

    // "[target][LEVEL] message" for every line since construction.
    std::vector<std::string> lines() const {
        std::ifstream in(file_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(start_));
        std::vector<std::string> out;
        static const std::regex stamp(R"(^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\])");
        for (std::string line; std::getline(in, line);) out.push_back(std::regex_replace(line, stamp, ""));
        return out;
    }
    // The patcher's messages at one level ("ERROR", "WARN", "INFO", "DEBUG").
    std::vector<std::string> patcher(const std::string& level) const {
        const std::string prefix = "[app_lib::patcher][" + level + "] ";
        std::vector<std::string> out;
        for (const auto& line : lines()) {
            if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
        }
        return out;
    }
    std::size_t count_containing(const std::string& level, const std::string& text) const {
        std::size_t n = 0;
        for (const auto& line : patcher(level)) n += line.find(text) != std::string::npos;
        return n;
    }

private:
    std::filesystem::path file_;
    std::uintmax_t start_ = 0;
};

inline std::uint64_t xxh3(const std::string& content) {
    return XXH3_64bits(content.data(), content.size());
}

inline std::string zstd_compress(const std::string& content) {
    std::string out(ZSTD_compressBound(content.size()), '\0');
    const std::size_t n = ZSTD_compress(out.data(), out.size(), content.data(), content.size(), 3);
    EXPECT_FALSE(ZSTD_isError(n));
    out.resize(n);
    return out;
}

inline std::string content_of(std::size_t size, unsigned seed) {
    return brask::testing::pseudo_random_bytes(size, seed);
}

// Text of sixteen letters: zstd packs it to a little over half its size.
inline std::string text_of(std::size_t size, unsigned seed) {
    std::string text = content_of(size, seed);
    for (char& c : text) c = static_cast<char>('a' + (static_cast<unsigned char>(c) & 15));
    return text;
}

struct GameFile {
    std::string name;     // as the manifest gives it
    std::string content;  // what the server holds
};

inline std::string manifest_of(const std::vector<GameFile>& files) {
    nlohmann::json manifest = nlohmann::json::array();
    for (const auto& file : files) {
        manifest.push_back({{"fileName", file.name}, {"size", file.content.size()}, {"hash", xxh3(file.content)}});
    }
    return manifest.dump();
}

// Serves `files` under /files/ ("\\" in a name as "/") and `manifest` as files.json.
inline void publish_game(brask::testing::TestHttpServer& server, const std::vector<GameFile>& files,
                         const std::vector<GameFile>& manifest) {
    for (const auto& file : files) {
        std::string path = "/files/" + file.name;
        std::replace(path.begin(), path.end(), '\\', '/');
        server.serve(path, file.content);
    }
    server.serve("/files.json", manifest_of(manifest));
}

// A remote configuration whose delete list names `names`.
inline RemoteConfig with_delete_list(std::vector<std::string> names) {
    RemoteConfig config;
    for (auto& name : names) config.delete_list.push_back({std::move(name)});
    return config;
}

inline std::string read_all(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every entry beside the installation folder `dir`/app with its content, to show
// that a run changed nothing outside it.
inline std::map<std::string, std::string> entries_beside_install(const std::filesystem::path& dir) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string relative = std::filesystem::relative(entry.path(), dir).string();
        if (relative == "app" || relative.starts_with("app/")) continue;
        entries[relative] = entry.is_regular_file() ? read_all(entry.path()) : "<folder>";
    }
    return entries;
}

// Every entry beneath `folder` as it stands, no link followed: a file's content,
// "<folder>", or "-> " and a link's target.
inline std::map<std::string, std::string> tree_of(const std::filesystem::path& folder) {
    std::map<std::string, std::string> entries;
    if (!std::filesystem::exists(std::filesystem::symlink_status(folder))) return entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string relative = std::filesystem::relative(entry.path(), folder).string();
        if (entry.is_symlink()) {
            entries[relative] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        } else {
            entries[relative] = entry.is_regular_file() ? read_all(entry.path()) : "<folder>";
        }
    }
    return entries;
}

inline PatchSettings test_settings(std::string base_url) {
    return PatchSettings{.channel = "test",
                         .base_url = std::move(base_url),
                         .retry_pause = std::chrono::milliseconds(20),
                         .free_space = [](const std::filesystem::path&) -> Result<std::uint64_t> {
                             return std::uint64_t{1} << 50;
                         }};
}

}  // namespace brask::patcher::testing
