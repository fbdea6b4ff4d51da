// The task-bar progress goes out as LauncherEntry signals on the session bus, in
// the order asked for, without the caller waiting on the bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

#include "platform/taskbar.hpp"

namespace brask::platform {
namespace {

using Seen = std::vector<std::pair<double, bool>>;

void on_update(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
    const gchar* uri = nullptr;
    GVariant* properties = nullptr;
    g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
    double progress = -1;
    gboolean visible = FALSE;
    g_variant_lookup(properties, "progress", "d", &progress);
    g_variant_lookup(properties, "progress-visible", "b", &visible);
    g_variant_unref(properties);
    static_cast<Seen*>(data)->emplace_back(progress, visible != FALSE);
}

TEST(Taskbar, ProgressGoesOutInOrderAsLauncherEntrySignals) {
    GDBusConnection* listener = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_NE(listener, nullptr);
    Seen seen;
    const guint subscription = g_dbus_connection_signal_subscribe(
        listener, nullptr, "com.canonical.Unity.LauncherEntry", "Update", "/com/brask/launcher", nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_update, &seen, nullptr);
    // The subscription reaches the bus before the first signal is sent.
    g_dbus_connection_call_sync(listener, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);

    show_taskbar_progress(40);
    show_taskbar_progress(250);
    hide_taskbar_progress();

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen.size() < 3 && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(seen, (Seen{{0.4, true}, {1.0, true}, {0.0, false}}));

    g_dbus_connection_signal_unsubscribe(listener, subscription);
    g_object_unref(listener);
}

}  // namespace
}  // namespace brask::platform
