#pragma once
// The tray icon and its menu: built once by the set-up hook, answered on the
// event-loop thread.
#include "common/result.hpp"
#include "desktop/shell.hpp"
#include "desktop/tray.hpp"
#include "state/app_state.hpp"

#include <string_view>

namespace brask {

// The menu's "Close to tray" check item, as the menu handler reaches it.
struct TrayMenuItems {
    desktop::TrayMenuEntry close_to_tray;
};

// Reads the stored close-to-tray choice into `state` and puts the tray icon with
// its menu on the desktop. Fails when the tray cannot be built.
Status setup_tray(desktop::App& app, AppState& state);

// A left click released over the icon shows the main window; every other event
// does nothing.
void on_tray_icon_event(desktop::App& app, const desktop::TrayIconEvent& event);

// A click on the menu entry `id`: "show", "play", "open_folder", "open_logs",
// "close_to_tray" or "quit"; any other id does nothing.
void on_tray_menu_event(desktop::App& app, AppState& state, const TrayMenuItems& items, std::string_view id);

}  // namespace brask
