/*
 * Sends one desktop notification in two asynchronous steps. g_bus_get hands a heap
 * PendingNotification to on_bus, which sends Notify and passes the same record on to
 * on_notify_answer. Each callback takes the record into a unique_ptr, so it is freed once, after
 * `done` has run.
 */
#include "desktop/desktop_notification.hpp"

#include <gio/gio.h>

#include <memory>

namespace brask::desktop {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

struct PendingNotification {
    Notification notification;
    std::function<void(Status)> done;

    // Takes ownership of `error`. With no error, a default-constructed Status goes to `done`.
    // Otherwise the remote-error prefix is stripped from the message before it becomes the failure
    // text.
    void finish(GError* error) {
        Status outcome;
        if (error) {
            g_dbus_error_strip_remote_error(error);
            outcome = fail(error->message);
            g_error_free(error);
        }
        if (done) done(std::move(outcome));
    }
};

void on_notify_answer(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingNotification> pending(static_cast<PendingNotification*>(data));
    GError* error = nullptr;
    // The reply carries only the new notification's id, which is not used and is released here.
    if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error))
        g_variant_unref(reply);
    pending->finish(error);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingNotification> pending(static_cast<PendingNotification*>(data));
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    // A failed bus lookup reports its error and frees the record here, so no Notify is sent.
    if (!bus) {
        pending->finish(error);
        return;
    }
    const Notification& n = pending->notification;
    // Both stay empty, so the call offers no action buttons and no hints.
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
    GVariant* args = g_variant_new("(susssasa{sv}i)", n.app_name.c_str(), 0u, "", n.title.c_str(), n.body.c_str(),
                                   &actions, &hints, -1);
    // The call consumes the floating `args`, and release() hands the record to on_notify_answer.
    g_dbus_connection_call(bus, kService, kPath, kService, "Notify", args, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notify_answer, pending.release());
    // Drops the reference that g_bus_get_finish returned.
    g_object_unref(bus);
}

}  // namespace

void show_notification(const Notification& notification, std::function<void(Status)> done) {
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new PendingNotification{notification, std::move(done)});
}

}  // namespace brask::desktop
