#pragma once
// Messages of GLib, GIO, GTK, GDK, WebKit and the other GLib-based libraries, taken
// into the facility under targets of their own ("Gtk" → "gtk", "Gdk" → "gtk::gdk",
// "WebKit" → "webkit", "libsoup" → "libsoup", "GLib-GIO" → "glib::gio", …).
#include "log/log.hpp"

#include <glib.h>

#include <string>
#include <string_view>

namespace brask::log {

// Makes the facility GLib's log writer for the whole process. Call once at start-up,
// after `install`; later calls do nothing. Debug and info messages of these libraries
// are kept only when G_MESSAGES_DEBUG asks for their domain, as GLib does itself;
// before the facility is installed, messages go to GLib's own writer.
void route_glib_messages();

// The target for a GLib log domain (none: "glib").
std::string glib_target(const char* domain);

// The level for GLib's level flags: error and critical → Error, warning → Warn,
// message and info → Info, debug → Debug.
Level glib_level(GLogLevelFlags flags);

}  // namespace brask::log
