#pragma once
// How the shell's window events and a second start are answered.
#include "desktop/shell.hpp"
#include "state/app_state.hpp"

namespace brask {

// A close request of the main window hides it instead when the user chose
// "Close to tray"; every other window, and every other case, closes.
desktop::CloseAction on_main_window_event(desktop::App& app, AppState& state, std::string_view label);

// Another start of the program: focus the main window (not shown, not restored).
void on_second_instance(desktop::App& app, const desktop::SecondStart& start);

}  // namespace brask
