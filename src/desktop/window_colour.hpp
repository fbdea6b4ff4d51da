#pragma once
// A window's own colour, painted from the moment the window is mapped: by the X
// server when it maps the window, by GTK behind the page view, and by the view
// until its page has drawn. Without it the theme's grey shows until WebKit's
// first frame.
#include "desktop/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace brask::desktop {

// "#rrggbb" for an opaque colour, "rgba(r,g,b,a)" otherwise: a CSS colour.
std::string css_colour(Rgba colour);

// Paints `window` and its page view `view` in `colour`.
void paint_window_in(GtkWindow* window, WebKitWebView* view, Rgba colour);

}  // namespace brask::desktop
