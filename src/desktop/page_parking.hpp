#pragma once
// A hidden window's page view waits in an offscreen window, where WebKit lays it
// out and draws it as if it were on screen. When the window is first shown the
// view moves into it with its picture ready, instead of starting to draw only
// then (which takes a second or more with software rendering).
#include <gtk/gtk.h>

namespace brask::desktop {

// Puts `view` into an offscreen window of its own; that window goes away with
// `window` when the view never moved.
void park_view(GtkWindow* window, GtkWidget* view);

// Moves a parked `view` into `window`; a view that is already there stays.
void unpark_view(GtkWindow* window, GtkWidget* view);

}  // namespace brask::desktop
