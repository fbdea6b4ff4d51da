/*
 * Scans the process list for a process other than this one whose name matches the game binary,
 * ignoring ASCII case. When both executables resolve to canonical paths, it compares them to tell
 * this installation's game apart from another copy. If either path is unknown, a name match alone
 * is taken as running.
 */
#include "launcher/game_running.hpp"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include "launcher/game_path.hpp"
#include "platform/processes.hpp"

namespace brask::launcher {
namespace {

namespace fs = std::filesystem;

// Only A to Z are folded, so other bytes must match exactly.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
    // ranges::equal also requires equal lengths, so "game" and "game.bin" never match.
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::optional<fs::path> canonical_path(const fs::path& path) {
    if (path.empty()) return std::nullopt;
    std::error_code ec;
    fs::path resolved = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    return resolved;
}

}  // namespace

bool is_game_process_running(const fs::path& install_dir, std::string_view binary) {
    auto game = game_path(install_dir, binary);
    if (!game) return false;
    const pid_t own = ::getpid();
    // Resolved once before the loop; it is nullopt when the game's file is missing or cannot be
    // resolved.
    const std::optional<fs::path> expected = canonical_path(*game);

    for (const auto& process : platform::list_processes()) {
        if (process.pid == own || !same_name(process.name, binary)) continue;
        if (!expected || !process.exe_path) return true;
        if (canonical_path(*process.exe_path) == expected) return true;
    }
    return false;
}

}  // namespace brask::launcher
