#pragma once
// Serves the page set under brask://localhost/ from memory.
#include "desktop/app.hpp"

namespace brask::desktop {

// Registers the scheme on the app's web context, secure and CORS-enabled, so
// module scripts, fetch and local storage behave as on any secure origin.
void register_page_scheme(App& app);

}  // namespace brask::desktop
