#include "desktop/tray.hpp"

#include "desktop/tray_menu_entry.hpp"
#include "log/log.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <memory>

namespace brask::desktop {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

constexpr const char* kItemInterfaceXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// One tray icon. It lives until the process ends: the bus registrations and the
// menu callbacks refer to it.
struct Tray {
    Tray(TraySpec spec, std::function<void(std::string)> on_failure)
        : spec(std::move(spec)), on_failure(std::move(on_failure)) {}
    ~Tray() {
        if (pixmaps) g_variant_unref(pixmaps);
        if (bus) g_object_unref(bus);
    }
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    TraySpec spec;
    std::function<void(std::string)> on_failure;  // until the item is exported
    GDBusConnection* bus = nullptr;   // owned reference, once reached
    guint registration = 0;           // the exported item
    std::string bus_name;
    std::string id;
    GVariant* pixmaps = nullptr;      // a(iiay), owned
    DbusmenuServer* menu_server = nullptr;
    GtkWidget* popup = nullptr;       // the menu opened by ContextMenu, rebuilt each time
};

// A click on the menu entry at `index` of the tray's menu.
struct EntryClick {
    Tray* tray;
    std::size_t index;
};

std::string take_error(GError* error) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

// A check item flips its mark before the click is reported.
void entry_clicked(const EntryClick& click) {
    Tray& tray = *click.tray;
    const TrayMenuEntry& entry = tray.spec.menu[click.index];
    const auto& data = *entry.data();
    if (data.kind == TrayMenuEntry::Data::Kind::Check) (void)entry.set_checked(!entry.checked().value_or(false));
    if (tray.spec.on_menu) tray.spec.on_menu(data.id);
}

void report_icon_event(Tray& tray, TrayIconEvent event) {
    if (tray.spec.on_icon) tray.spec.on_icon(event);
}

// StatusNotifierItem pixmaps are ARGB32 in network byte order, rows from the top.
GVariant* icon_pixmaps(const Icon& icon) {
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    if (icon.rgba && icon.width > 0 && icon.height > 0) {
        const std::size_t pixels = static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height);
        auto* argb = static_cast<guchar*>(g_malloc(pixels * 4));
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint8_t* rgba = icon.rgba + i * 4;
            argb[i * 4 + 0] = rgba[3];
            argb[i * 4 + 1] = rgba[0];
            argb[i * 4 + 2] = rgba[1];
            argb[i * 4 + 3] = rgba[2];
        }
        GVariant* bytes = g_variant_new_from_data(G_VARIANT_TYPE("ay"), argb, pixels * 4, TRUE, g_free, argb);
        g_variant_builder_add(&pixmaps, "(ii@ay)", icon.width, icon.height, bytes);
    }
    return g_variant_ref_sink(g_variant_builder_end(&pixmaps));
}

GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error,
                       gpointer data) {
    auto& tray = *static_cast<Tray*>(data);
    const std::string_view property(name);
    if (property == "Category") return g_variant_new_string("ApplicationStatus");
    if (property == "Id") return g_variant_new_string(tray.id.c_str());
    if (property == "Title") return g_variant_new_string(tray.spec.tooltip.c_str());
    if (property == "Status") return g_variant_new_string("Active");
    if (property == "WindowId") return g_variant_new_int32(0);
    if (property == "IconPixmap") return g_variant_ref(tray.pixmaps);  // the caller drops one reference
    if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return no_pixmaps();
    if (property == "IconThemePath" || property == "IconName" || property == "OverlayIconName" ||
        property == "AttentionIconName" || property == "AttentionMovieName")
        return g_variant_new_string("");
    if (property == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), tray.spec.tooltip.c_str(), "");
    if (property == "ItemIsMenu") return g_variant_new_boolean(tray.spec.menu_on_left_click);
    if (property == "Menu") return g_variant_new_object_path(kMenuPath);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property: %s", name);
    return nullptr;
}

void popup_item_activated(GtkMenuItem*, gpointer data) {
    entry_clicked(*static_cast<EntryClick*>(data));
}

// The menu as the program itself shows it, for tray hosts that ask the item to
// open its menu instead of showing the exported one.
GtkWidget* build_popup(Tray& tray) {
    GtkWidget* menu = gtk_menu_new();
    for (std::size_t index = 0; index < tray.spec.menu.size(); ++index) {
        const TrayMenuEntry& entry = tray.spec.menu[index];
        const auto& data = *entry.data();
        GtkWidget* item = nullptr;
        switch (data.kind) {
            case TrayMenuEntry::Data::Kind::Separator: item = gtk_separator_menu_item_new(); break;
            case TrayMenuEntry::Data::Kind::Item: item = gtk_menu_item_new_with_label(data.text.c_str()); break;
            case TrayMenuEntry::Data::Kind::Check:
                item = gtk_check_menu_item_new_with_label(data.text.c_str());
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked().value_or(false));
                break;
        }
        if (data.kind != TrayMenuEntry::Data::Kind::Separator)
            g_signal_connect_data(item, "activate", G_CALLBACK(popup_item_activated), new EntryClick{&tray, index},
                                  [](gpointer click, GClosure*) { delete static_cast<EntryClick*>(click); },
                                  GConnectFlags{});
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    return menu;
}

void open_popup(Tray& tray, int x, int y) {
    if (tray.popup) gtk_widget_destroy(tray.popup);
    tray.popup = build_popup(tray);
    // The host's request stands for the right-button press that opens the menu.
    GdkWindow* root = gdk_get_default_root_window();
    GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
    press->button.window = GDK_WINDOW(g_object_ref(root));
    press->button.time = GDK_CURRENT_TIME;
    press->button.button = GDK_BUTTON_SECONDARY;
    gdk_event_set_device(press, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(root))));
    GdkRectangle at{x, y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(tray.popup), root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, press);
    gdk_event_free(press);
}

void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant* parameters,
                 GDBusMethodInvocation* invocation, gpointer data) {
    auto& tray = *static_cast<Tray*>(data);
    const std::string_view method(name);
    if (method != "Activate" && method != "SecondaryActivate" && method != "ContextMenu" && method != "Scroll") {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "No such method: %s", name);
        return;
    }
    // Answer first: the host need not wait for what the click starts.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (method == "Activate") {
        report_icon_event(tray, {TrayEventKind::Click, MouseButton::Left, ButtonState::Released});
    } else if (method == "SecondaryActivate") {
        report_icon_event(tray, {TrayEventKind::Click, MouseButton::Middle, ButtonState::Released});
    } else if (method == "Scroll") {
        report_icon_event(tray, {.kind = TrayEventKind::Scroll});
    } else {
        gint x = 0, y = 0;
        g_variant_get(parameters, "(ii)", &x, &y);
        report_icon_event(tray, {TrayEventKind::Click, MouseButton::Right, ButtonState::Released});
        open_popup(tray, x, y);
    }
}

void menu_item_activated(DbusmenuMenuitem*, guint, gpointer data) {
    entry_clicked(*static_cast<EntryClick*>(data));
}

// Whether a tray host has taken the icon; the event-loop thread only.
bool& shown_by_host() {
    static bool shown = false;
    return shown;
}

void watcher_registered(GObject* bus, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (!reply) {
        log::warn(log::kShell, "The tray host refused the tray icon: {}", take_error(error));
        return;
    }
    g_variant_unref(reply);
    shown_by_host() = true;
    log::info(log::kShell, "Tray icon registered with the tray host");
}

void watcher_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer data) {
    auto& tray = *static_cast<Tray*>(data);
    g_dbus_connection_call(bus, kWatcherName, "/StatusNotifierWatcher", kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", tray.bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           watcher_registered, nullptr);
}

void watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    shown_by_host() = false;
    log::warn(log::kShell, "No tray host runs ({} has no owner); the tray icon {} waits on the session bus",
              kWatcherName, static_cast<Tray*>(data)->bus_name);
}

// Offers the exported item to whatever tray host runs now or later.
void offer_to_hosts(Tray& tray) {
    DbusmenuMenuitem* root = dbusmenu_menuitem_new();
    for (std::size_t index = 0; index < tray.spec.menu.size(); ++index) {
        const TrayMenuEntry::Data& entry = *tray.spec.menu[index].data();
        dbusmenu_menuitem_child_append(root, entry.item);
        if (entry.kind != TrayMenuEntry::Data::Kind::Separator)
            g_signal_connect_data(entry.item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(menu_item_activated),
                                  new EntryClick{&tray, index},
                                  [](gpointer click, GClosure*) { delete static_cast<EntryClick*>(click); },
                                  GConnectFlags{});
    }
    tray.menu_server = dbusmenu_server_new(kMenuPath);
    dbusmenu_server_set_root(tray.menu_server, root);
    g_object_unref(root);

    g_bus_watch_name_on_connection(tray.bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, watcher_appeared,
                                   watcher_vanished, &tray, nullptr);
    log::info(log::kShell, "Tray icon exported as {}", tray.bus_name);
}

// Gives up the export after a failure and reports it; the tray is gone afterwards.
void give_up(std::unique_ptr<Tray> tray, std::string reason) {
    if (tray->registration != 0) g_dbus_connection_unregister_object(tray->bus, tray->registration);
    const std::function<void(std::string)> on_failure = std::move(tray->on_failure);
    tray.reset();
    if (on_failure) on_failure(std::move(reason));
}

void name_requested(GObject* bus, GAsyncResult* result, gpointer data) {
    constexpr guint32 kPrimaryOwner = 1;
    std::unique_ptr<Tray> tray(static_cast<Tray*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (!reply) {
        std::string reason = "cannot take the bus name " + tray->bus_name + ": " + take_error(error);
        return give_up(std::move(tray), std::move(reason));
    }
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    if (answer != kPrimaryOwner) {
        std::string reason = "the bus name " + tray->bus_name + " is taken";
        return give_up(std::move(tray), std::move(reason));
    }
    // From here on the bus registrations and the menu refer to the tray until the
    // process ends.
    tray->on_failure = nullptr;
    offer_to_hosts(*tray.release());
}

void bus_reached(GObject*, GAsyncResult* result, gpointer data) {
    static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(kItemInterfaceXml, nullptr);
    static const GDBusInterfaceVTable vtable{method_call, get_property, nullptr, {}};
    constexpr guint32 kDoNotQueue = 4;

    std::unique_ptr<Tray> tray(static_cast<Tray*>(data));
    GError* error = nullptr;
    tray->bus = g_bus_get_finish(result, &error);
    if (!tray->bus) return give_up(std::move(tray), "cannot reach the session bus: " + take_error(error));
    tray->registration = g_dbus_connection_register_object(tray->bus, kItemPath, node->interfaces[0], &vtable,
                                                           tray.get(), nullptr, &error);
    if (tray->registration == 0) return give_up(std::move(tray), "cannot export the tray icon: " + take_error(error));
    // The answer's handler owns the tray from here.
    Tray* pending = tray.release();
    g_dbus_connection_call(pending->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "RequestName", g_variant_new("(su)", pending->bus_name.c_str(), kDoNotQueue),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, name_requested, pending);
}

}  // namespace

bool tray_icon_shown() { return shown_by_host(); }

void show_tray(TraySpec spec, std::function<void(std::string)> on_failure) {
    auto tray = std::make_unique<Tray>(std::move(spec), std::move(on_failure));
    tray->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
    const char* program = g_get_prgname();
    tray->id = program && *program ? program : "tray";
    tray->pixmaps = icon_pixmaps(tray->spec.icon);
    tray->spec.icon = {};  // converted; the caller's pixels need not outlive the call
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, bus_reached, tray.release());
}

}  // namespace brask::desktop
