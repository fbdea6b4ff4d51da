/*
 * Stands in for the desktop's notification service on the session bus and holds every call it
 * receives unanswered. The constructor connects to the session bus, exports an interface built
 * from inline XML at the notifications object path, then asks for the well-known name. The method
 * callback records each Notify summary and keeps a reference to every invocation in held_.
 * answer_all replies to the held calls and empties the list, while the destructor drops any still
 * held and gives the name back. Calls are dispatched only while this thread's default main context
 * is iterated, which kServeBus does before each look.
 */
#include "notification_service.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace brask::testing {

using namespace std::chrono_literals;

// Runs every pending event of the default main context without blocking, so this process's own bus
// callbacks run between the polls of a wait.
const Polling kServeBus{.pause = 50ms, .before_look = [] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}};

SilentNotificationService::SilentNotificationService() {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) {
        // A failure here returns with bus_ still null, so the destructor does nothing; later
        // failures leave bus_ set, and the destructor still cleans up.
        ADD_FAILURE() << "no session bus: " << error->message;
        g_error_free(error);
        return;
    }
    static const char* xml = R"xml(<node><interface name="org.freedesktop.Notifications">
        <method name="Notify">
          <arg name="app_name" type="s" direction="in"/><arg name="replaces_id" type="u" direction="in"/>
          <arg name="app_icon" type="s" direction="in"/><arg name="summary" type="s" direction="in"/>
          <arg name="body" type="s" direction="in"/><arg name="actions" type="as" direction="in"/>
          <arg name="hints" type="a{sv}" direction="in"/><arg name="expire_timeout" type="i" direction="in"/>
          <arg name="id" type="u" direction="out"/>
        </method>
        <method name="GetCapabilities"><arg name="caps" type="as" direction="out"/></method>
        <method name="GetServerInformation">
          <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
          <arg type="s" direction="out"/>
        </method>
      </interface></node>)xml";
    info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable{
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* args,
           GDBusMethodInvocation* invocation, gpointer data) {
            auto& service = *static_cast<SilentNotificationService*>(data);
            if (std::string(method) == "Notify") {
                const gchar* summary = nullptr;
                // Child 3 is the summary, by the argument order declared in the XML; "&s" borrows
                // the text from args, so it is copied into summaries_ here.
                g_variant_get_child(args, 3, "&s", &summary);
                service.summaries_.emplace_back(summary);
            }
            // Every method is held, not only Notify: the added reference keeps the invocation
            // alive after the callback returns without replying.
            service.held_.push_back(static_cast<GDBusMethodInvocation*>(g_object_ref(invocation)));
        },
        nullptr, nullptr, {}};
    object_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/Notifications", info_->interfaces[0], &vtable,
                                                this, nullptr, &error);
    if (!object_) {
        ADD_FAILURE() << "cannot export the service: " << error->message;
        g_error_free(error);
        return;
    }
    // Taken at once: the program's call must find the name owned.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, &error);
    // Without a reply there is no answer code to check, so the constructor stops before the
    // ownership check.
    if (!reply) {
        ADD_FAILURE() << "cannot own org.freedesktop.Notifications: " << error->message;
        g_error_free(error);
        return;
    }
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    EXPECT_EQ(answer, 1u) << "org.freedesktop.Notifications is owned by someone else";
}

SilentNotificationService::~SilentNotificationService() {
    if (!bus_) return;
    // Dropping the reference sends no reply, so callers still waiting get no answer from this
    // process.
    for (GDBusMethodInvocation* invocation : held_) g_object_unref(invocation);  // never answered
    // Errors are ignored here because the destructor cannot fail the test usefully.
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ReleaseName",
                                                  g_variant_new("(s)", "org.freedesktop.Notifications"), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    if (object_) g_dbus_connection_unregister_object(bus_, object_);
    if (info_) g_dbus_node_info_unref(info_);
    g_object_unref(bus_);
}

void SilentNotificationService::answer_all() {
    for (GDBusMethodInvocation* invocation : held_) {
        const char* method = g_dbus_method_invocation_get_method_name(invocation);
        // Notify gets id 1, GetCapabilities an empty list, and any other held method gets four
        // strings, shaped like GetServerInformation's reply.
        if (std::string(method) == "Notify")
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
        else if (std::string(method) == "GetCapabilities")
            g_dbus_method_invocation_return_value(invocation, g_variant_new_parsed("(@as [],)"));
        else
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "brask", "1", "1.2"));
    }
    held_.clear();  // return_value took each reference
}

}  // namespace brask::testing
