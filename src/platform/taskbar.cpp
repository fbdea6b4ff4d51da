#include "platform/taskbar.hpp"

#include <gio/gio.h>

#include <algorithm>

namespace brask::platform {
namespace {

// The desktop entry the task bar matches the signal to.
constexpr const char* kAppUri = "application://com.brask.launcher.desktop";

void send_update(double progress, bool visible) {
    GError* error = nullptr;
    // The session bus connection is shared and cached by GIO; nullptr without a bus.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return;
    }
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "progress", g_variant_new_double(progress));
    g_variant_builder_add(&properties, "{sv}", "progress-visible", g_variant_new_boolean(visible));
    g_dbus_connection_emit_signal(bus, nullptr, "/com/brask/launcher", "com.canonical.Unity.LauncherEntry",
                                  "Update", g_variant_new("(sa{sv})", kAppUri, &properties), &error);
    g_clear_error(&error);
    g_object_unref(bus);
}

}  // namespace

void show_taskbar_progress(unsigned value) { send_update(std::min(value, 100u) / 100.0, true); }

void hide_taskbar_progress() { send_update(0.0, false); }

}  // namespace brask::platform
