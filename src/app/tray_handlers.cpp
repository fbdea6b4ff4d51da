#include "app/tray_handlers.hpp"

#include "config/app_icon.hpp"
#include "config/channel.hpp"
#include "config/identity.hpp"
#include "launcher/process_launch.hpp"
#include "app/settings_file.hpp"
#include "app/window_behaviour.hpp"
#include "log/install.hpp"
#include "runtime/task.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace brask {
namespace {

// The game's start and its early-exit probe, on the pool for blocking work.
runtime::Task<> launch_in_background(std::filesystem::path install_dir, std::string binary) {
    auto job = [dir = std::move(install_dir), binary = std::move(binary)] {
        return launcher::launch_game_process(dir, binary);
    };
    try {
        (void)co_await runtime::run_blocking(std::move(job));
    } catch (...) {
        // Dropped like every other outcome of "Play".
    }
}

// "Play" starts the game off the event-loop thread, so that the windows and the
// tray keep answering during the early-exit probe. The page's launch guard is
// neither consulted nor set, and the answer is dropped: the game launcher logs a
// failure itself.
void play(AppState& state) {
    std::string binary = game_binary_name(state);
    auto install_dir = state.install_dir.get();
    if (!install_dir) return;
    runtime::spawn(launch_in_background(std::move(*install_dir), std::move(binary)));
}

void open_install_folder(AppState& state) {
    if (auto install_dir = state.install_dir.get()) open_in_explorer(*install_dir);
}

void open_logs_folder() {
    if (auto folder = log::user_log_folder(config::kIdentifier)) open_in_explorer(*folder);
}

// The menu has already flipped the mark for this click, so the mark is the new
// choice; an unreadable mark counts as checked.
void change_close_to_tray(AppState& state, const TrayMenuItems& items) {
    const bool chosen = items.close_to_tray.checked().value_or(true);
    (void)items.close_to_tray.set_checked(chosen);
    if (!state.close_to_tray.set(chosen)) return;
    save_close_to_tray(chosen);
}

}  // namespace

Status setup_tray(desktop::App& app, AppState& state) {
    const bool stored = load_close_to_tray();
    (void)state.close_to_tray.set(stored);

    using desktop::TrayMenuEntry;
    TrayMenuItems items{TrayMenuEntry::check("close_to_tray", "Close to tray", stored)};
    std::vector<TrayMenuEntry> menu{
        TrayMenuEntry::item("show", "Show launcher"),
        TrayMenuEntry::item("play", "Play"),
        TrayMenuEntry::item("open_folder", "Open install folder"),
        TrayMenuEntry::item("open_logs", "Open logs folder"),
        TrayMenuEntry::separator(),
        items.close_to_tray,
        TrayMenuEntry::separator(),
        TrayMenuEntry::item("quit", "Quit"),
    };

    const config::AppIcon icon = config::app_icon();
    desktop::show_tray({
        .icon = {icon.rgba.data(), config::AppIcon::kWidth, config::AppIcon::kHeight},
        .tooltip = config::channel().product_name,
        .menu = std::move(menu),
        .menu_on_left_click = false,
        .on_menu = [&app, &state, items](std::string_view id) { on_tray_menu_event(app, state, items, id); },
        .on_icon = [&app](const desktop::TrayIconEvent& event) { on_tray_icon_event(app, event); },
    }, [&app](const std::string& reason) { desktop::fail_setup(app, reason); });
    return {};
}

void on_tray_icon_event(desktop::App& app, const desktop::TrayIconEvent& event) {
    if (event.kind == desktop::TrayEventKind::Click && event.button == desktop::MouseButton::Left &&
        event.state == desktop::ButtonState::Released)
        show_main_window(app);
}

void on_tray_menu_event(desktop::App& app, AppState& state, const TrayMenuItems& items, std::string_view id) {
    if (id == "show") show_main_window(app);
    else if (id == "play") play(state);
    else if (id == "open_folder") open_install_folder(state);
    else if (id == "open_logs") open_logs_folder();
    else if (id == "close_to_tray") change_close_to_tray(state, items);
    else if (id == "quit") desktop::quit(app, 0);
}

}  // namespace brask
