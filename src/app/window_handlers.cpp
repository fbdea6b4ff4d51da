#include "app/window_handlers.hpp"

#include "desktop/tray.hpp"
#include "log/log.hpp"

namespace brask {

desktop::CloseAction on_main_window_event(desktop::App& app, AppState& state, std::string_view label) {
    if (label != "main") return desktop::CloseAction::Close;
    auto close_to_tray = state.close_to_tray.get();
    if (!close_to_tray || !*close_to_tray) return desktop::CloseAction::Close;
    if (!desktop::tray_icon_shown()) {
        // Hidden with no icon to bring it back, the program could only be killed.
        log::warn(log::kShell, "No tray host shows the tray icon: the window closes instead of hiding");
        return desktop::CloseAction::Close;
    }
    (void)desktop::hide_window(app, label);
    return desktop::CloseAction::Keep;
}

void on_second_instance(desktop::App& app, const desktop::SecondStart&) {
    (void)desktop::focus_window(app, "main");
}

}  // namespace brask
