/*
 * Application setup hook that does nothing and reports success.
 */
#include "lib/setup_hook.hpp"

namespace brask {

Status setup_app(desktop::App&, AppState&) { return {}; }

}  // namespace brask
