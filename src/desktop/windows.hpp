#pragma once
#include "desktop/app.hpp"

namespace brask::desktop {

// Creates one hidden window with its page view and starts loading its page.
void create_window(App& app, const WindowSpec& spec);

}  // namespace brask::desktop
