#include "platform/taskbar.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace brask::platform {
namespace {

// The desktop entry the task bar matches the signal to.
constexpr const char* kAppUri = "application://com.brask.launcher.desktop";

struct Update {
    double progress;
    bool visible;
};

void signals_sent(GObject* bus, GAsyncResult* result, gpointer) {
    (void)g_dbus_connection_flush_finish(G_DBUS_CONNECTION(bus), result, nullptr);
    g_object_unref(bus);
}

// Updates asked for while the bus is being reached, oldest first; they leave in
// that order. The event-loop thread only.
std::vector<Update>& waiting_updates() {
    static std::vector<Update> updates;
    return updates;
}

void emit_waiting(GObject*, GAsyncResult* result, gpointer) {
    const std::vector<Update> updates = std::exchange(waiting_updates(), {});
    // The session bus connection is shared and cached by GIO; none without a bus.
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    if (!bus) return;
    for (const Update& update : updates) {
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "progress", g_variant_new_double(update.progress));
        g_variant_builder_add(&properties, "{sv}", "progress-visible", g_variant_new_boolean(update.visible));
        g_dbus_connection_emit_signal(bus, nullptr, "/com/brask/launcher", "com.canonical.Unity.LauncherEntry",
                                      "Update", g_variant_new("(sa{sv})", kAppUri, &properties), nullptr);
    }
    // Held until the signals have left, even when nothing else holds the connection.
    g_dbus_connection_flush(bus, nullptr, signals_sent, nullptr);
}

// The signal goes out once the bus is reached; nothing waits for it.
void send_update(double progress, bool visible) {
    std::vector<Update>& waiting = waiting_updates();
    waiting.push_back({progress, visible});
    if (waiting.size() == 1) g_bus_get(G_BUS_TYPE_SESSION, nullptr, emit_waiting, nullptr);
}

}  // namespace

void show_taskbar_progress(unsigned value) { send_update(std::min(value, 100u) / 100.0, true); }

void hide_taskbar_progress() { send_update(0.0, false); }

}  // namespace brask::platform
