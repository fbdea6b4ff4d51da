#include "app/sync_commands.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "launcher/game_path.hpp"
#include "launcher/game_running.hpp"
#include "launcher/process_launch.hpp"
#include "log/log.hpp"

namespace brask {
namespace {

namespace fs = std::filesystem;

// A question whose lock a failed task left poisoned has no trustworthy answer:
// the program stops, as game_binary_name does.
[[noreturn]] void stop_on_poisoned(std::string_view command) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(command.size()), command.data(), kPoisonedLockText);
    std::fflush(stderr);
    std::_Exit(101);
}

bool can_stat(const fs::path& path) {
    std::error_code ec;
    (void)fs::status(path, ec);
    return !ec;
}

}  // namespace

Result<nlohmann::json> fetch_news(AppState& state) {
    auto news = state.remote_config.with([](const RemoteConfig& config) { return config.news; });
    if (!news) return fail(kPoisonedLockText);
    return *news;
}

Result<nlohmann::json> launch_config(AppState& state) {
    auto launched = state.install_dir.with(
        [](const fs::path& dir) { return launcher::launch_config_process(dir, kConfigBinary); });
    if (!launched) return fail(kPoisonedLockText);
    if (!*launched) return fail(launched->error());
    return **launched;
}

Result<nlohmann::json> is_game_running(AppState& state) {
    std::string binary = game_binary_name(state);
    auto running = state.install_dir.with(
        [&](const fs::path& dir) { return launcher::is_game_process_running(dir, binary); });
    if (!running) stop_on_poisoned("is_game_running");
    return *running;
}

Result<nlohmann::json> is_game_installed(AppState& state) {
    std::string binary = game_binary_name(state);
    auto installed = state.install_dir.with([&](const fs::path& dir) {
        auto exe = launcher::game_path(dir, binary);
        return exe && can_stat(*exe);
    });
    if (!installed) stop_on_poisoned("is_game_installed");
    return *installed;
}

Result<nlohmann::json> is_config_installed(AppState& state) {
    auto installed = state.install_dir.with([](const fs::path& dir) { return can_stat(dir / kConfigBinary); });
    if (!installed) stop_on_poisoned("is_config_installed");
    return *installed;
}

Result<nlohmann::json> get_available_resolutions() {
    return nlohmann::json(available_resolutions(platform::display_modes()));
}

std::vector<std::string> available_resolutions(std::span<const platform::DisplayMode> modes) {
    std::vector<platform::DisplayMode> sizes;
    std::ranges::copy_if(modes, std::back_inserter(sizes),
                         [](const auto& mode) { return mode.width >= 800 && mode.height >= 600; });
    std::ranges::sort(sizes);
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());

    std::vector<std::string> texts;
    texts.reserve(sizes.size());
    for (const auto& size : sizes) texts.push_back(fmt::format("{}x{}", size.width, size.height));
    return texts;
}

}  // namespace brask
