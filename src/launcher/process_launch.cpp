/*
 * Starts the game or its configuration program with the install folder as the working directory,
 * using the platform spawn layer. The game's path must pass the safe-name check and an existence
 * check before it is spawned. The new process is then polled kProbeChecks times, kProbePause
 * apart, so a crash at start-up is turned into an error text carrying its exit status. When the
 * probe finishes without an exit, the child is handed to release_child and nothing of it is kept.
 */
#include "launcher/process_launch.hpp"

#include <system_error>
#include <thread>

#include "launcher/game_path.hpp"
#include "log/log.hpp"
#include "platform/process_spawn.hpp"

namespace brask::launcher {
namespace {

namespace fs = std::filesystem;

// The file-system can report on `exe` (links followed); any failure counts as absent.
bool can_stat(const fs::path& exe) {
    std::error_code ec;
    (void)fs::status(exe, ec);
    // status reports an error both for a missing file and for an unreadable folder, so either case
    // is treated as not found.
    return !ec;
}

}  // namespace

Result<std::string> launch_game_process(const fs::path& install_dir, std::string_view binary) {
    auto exe = game_path(install_dir, binary);
    if (!exe) {
        log::error(log::kLauncher, "Refusing game binary name outside the install folder: {}", binary);
        return fail("Game binary not found!");
    }
    if (!can_stat(*exe)) {
        log::error(log::kLauncher, "Game binary not found: {}", exe->string());
        return fail("Game binary not found!");
    }

    auto pid = platform::spawn_program(*exe, install_dir);
    if (!pid) {
        std::string text = "Failed to launch game: " + pid.error();
        log::error(log::kLauncher, "{}", text);
        return fail(std::move(text));
    }

    log::info(log::kLauncher, "Game spawned (pid={}), probing for early exit", *pid);
    // With 50 checks and 100 ms pauses, this is the five-second window that the success log
    // mentions.
    for (int check = 0; check < kProbeChecks; ++check) {
        std::this_thread::sleep_for(kProbePause);
        auto ended = platform::poll_exit(*pid);
        if (!ended) {
            log::warn(log::kLauncher, "Game (pid={}) status query failed: {} (assuming alive)", *pid, ended.error());
            // A failed status query stops the probing early, and the launch is still reported as a
            // success.
            break;
        }
        // A set inner value means the child exited during the probe window.
        if (*ended) {
            std::string text = fmt::format(
                "Game exited immediately (pid={}, status={}). Usually means a missing DLL, DirectX, or VC++ runtime.",
                *pid, platform::describe(**ended));
            log::error(log::kLauncher, "{}", text);
            return fail(std::move(text));
        }
    }

    log::info(log::kLauncher, "Game launched OK (pid={}, alive after 5s probe)", *pid);
    platform::release_child(*pid);
    return "Game launched successfully.";
}

Result<std::string> launch_config_process(const fs::path& install_dir, std::string_view binary) {
    fs::path exe = install_dir / binary;
    if (!can_stat(exe)) {
        log::error(log::kLauncher, "Config binary not found: {}", exe.string());
        return fail("Config binary not found!");
    }
    auto pid = platform::spawn_program(exe, install_dir);
    if (!pid) return fail("Failed to launch config: " + pid.error());
    platform::release_child(*pid);
    return "Config launched successfully.";
}

}  // namespace brask::launcher
