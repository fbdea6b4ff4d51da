#include "app/setup_hook.hpp"

#include "app/tray_handlers.hpp"

namespace brask {

Status setup_app(desktop::App& app, AppState& state) { return setup_tray(app, state); }

}  // namespace brask
