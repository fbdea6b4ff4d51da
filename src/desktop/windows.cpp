// Windows by label: creation at start and the operations pages and handlers ask for.
#include "desktop/windows.hpp"

#include "desktop/events.hpp"
#include "desktop/navigation_policy.hpp"
#include "desktop/page_bridge.hpp"
#include "desktop/page_parking.hpp"
#include "desktop/render_policy.hpp"
#include "desktop/window_colour.hpp"

#include <fmt/format.h>

namespace brask::desktop {
namespace {

// Looks the label up and runs act on its entry. An unknown label fails with its name, so every
// operation below reports a missing window the same way and act never sees null.
template <class Act>
Status with_window(App& app, std::string_view label, Act act) {
    WindowEntry* entry = find_window(app, label);
    if (!entry) return fail(fmt::format("window not found: {}", label));
    return act(*entry);
}

// Strips every leading slash so the origin's own slash is the only one: "/index.html" and
// "index.html" both give kPageOrigin followed by "/index.html".
std::string page_address(std::string_view page) {
    while (!page.empty() && page.front() == '/') page.remove_prefix(1);
    return fmt::format("{}/{}", kPageOrigin, page);
}

// A close request of the system (window manager, Alt+F4).
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    App& app = *entry->app;
    // Without a close_requested hook the window closes. With one, only CloseAction::Keep keeps it.
    bool keep = app.hooks.close_requested && app.hooks.close_requested(app, entry->label) == CloseAction::Keep;
    return keep ? TRUE : FALSE;  // FALSE: GTK destroys the window
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    App& app = *entry->app;
    // The label is copied before the entry that holds it is erased and freed.
    std::string label = entry->label;
    drop_listeners(app, label);
    app.windows.erase(label);  // frees the entry
    // Closing the last window quits the app with code 0.
    if (app.windows.empty()) quit(app, 0);
}

// Pages keep their zoom: keyboard and wheel zoom are off.
void on_zoom_changed(GObject* view, GParamSpec*, gpointer) {
    auto* web_view = WEBKIT_WEB_VIEW(view);
    // Any level but 1.0 is put back at once. That set notifies again, but the level is then 1.0
    // and nothing more happens.
    if (webkit_web_view_get_zoom_level(web_view) != 1.0) webkit_web_view_set_zoom_level(web_view, 1.0);
}

// Whatever is dropped on a page (files, links, pictures) is taken by the shell and
// goes nowhere: left to the view, a dropped link would replace the page.
gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    // The drop is finished as failed, and TRUE marks the signal as handled.
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document has replaced the old one: its callbacks are gone.
    auto* entry = static_cast<WindowEntry*>(data);
    // Only the committed event clears them. Earlier load events leave the old document's listeners
    // in place.
    if (event == WEBKIT_LOAD_COMMITTED) drop_listeners(*entry->app, entry->label);
}

WebKitUserContentManager* make_content_manager(const App& app) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    // Each configured script runs in the top frame only, at document start, for every document the
    // view loads.
    for (const auto& source : app.config.page_scripts) {
        WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                          nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    }
    return manager;
}

}  // namespace

// The pointer stays valid until on_destroy erases the entry from the map.
WindowEntry* find_window(const App& app, std::string_view label) {
    auto found = app.windows.find(label);
    return found == app.windows.end() ? nullptr : found->second.get();
}

bool has_window(const App& app, std::string_view label) { return find_window(app, label) != nullptr; }

void create_window(App& app, const WindowSpec& spec) {
    // Signal handlers get the raw entry pointer before ownership moves into app.windows. Moving
    // the unique_ptr leaves that address unchanged.
    auto owned = std::make_unique<WindowEntry>();
    WindowEntry* entry = owned.get();
    entry->app = &app;
    entry->label = spec.label;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    entry->window = GTK_WINDOW(window);
    // An empty spec title falls back to the product name.
    gtk_window_set_title(entry->window, (spec.title.empty() ? app.config.product_name : spec.title).c_str());
    gtk_window_set_decorated(entry->window, spec.decorations);
    gtk_window_set_resizable(entry->window, spec.resizable);
    if (spec.center) gtk_window_set_position(entry->window, GTK_WIN_POS_CENTER);
    if (app.config.icon && app.config.icon->rgba) {
        const Icon& icon = *app.config.icon;
        // The pixbuf wraps icon.rgba without copying it and with no destroy function. Rows are
        // width * 4 bytes of 8-bit RGBA with alpha.
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                     icon.height, icon.width * 4, nullptr, nullptr);
        gtk_window_set_icon(entry->window, pixbuf);
        g_object_unref(pixbuf);
    }

    WebKitUserContentManager* manager = make_content_manager(app);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context,
                                              "user-content-manager", manager, nullptr));
    g_object_unref(manager);  // the view holds it
    entry->view = WEBKIT_WEB_VIEW(view);
    choose_render_policy(entry->view);
    // Painting hooks the window's realize signal, so it has to come before the window is shown.
    paint_window_in(entry->window, entry->view, spec.background);
    // The view asks for exactly this much; without resizing the window cannot grow.
    gtk_widget_set_size_request(view, spec.width, spec.height);
    gtk_widget_show(view);
    // A visible window holds its view directly. A hidden one has it parked, and show_window undoes
    // that with unpark_view.
    if (spec.visible)
        gtk_container_add(GTK_CONTAINER(window), view);
    else
        park_view(entry->window, view);

    attach_bridge(*entry, manager);
    attach_navigation_policy(*entry);
    g_signal_connect(view, "notify::zoom-level", G_CALLBACK(on_zoom_changed), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), entry);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
    // Both handlers get the raw entry. on_destroy frees it, so nothing may use entry after the
    // window is destroyed.
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), entry);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), entry);

    // The map takes ownership here, before the page starts loading and before a visible window is
    // shown.
    app.windows.emplace(spec.label, std::move(owned));
    webkit_web_view_load_uri(entry->view, page_address(spec.page).c_str());
    if (spec.visible) gtk_widget_show(window);
}

Status show_window(App& app, std::string_view label) {
    return with_window(app, label, [](WindowEntry& entry) -> Status {
        // The view is put back in place before the window is shown, so it is there when the window
        // maps.
        unpark_view(entry.window, GTK_WIDGET(entry.view));
        gtk_widget_show(GTK_WIDGET(entry.window));
        return {};
    });
}

Status hide_window(App& app, std::string_view label) {
    return with_window(app, label, [](WindowEntry& entry) -> Status {
        gtk_widget_hide(GTK_WIDGET(entry.window));
        return {};
    });
}

Status minimize_window(App& app, std::string_view label) {
    return with_window(app, label, [](WindowEntry& entry) -> Status {
        gtk_window_iconify(entry.window);
        return {};
    });
}

Status unminimize_window(App& app, std::string_view label) {
    return with_window(app, label, [](WindowEntry& entry) -> Status {
        gtk_window_deiconify(entry.window);
        return {};
    });
}

namespace {

Status focus_visible_window(App& app, std::string_view label, bool refuse_minimized) {
    return with_window(app, label, [refuse_minimized](WindowEntry& entry) -> Status {
        GtkWidget* widget = GTK_WIDGET(entry.window);
        GdkWindow* surface = gtk_widget_get_window(widget);
        // A window that is hidden, or not yet realized and so has no GdkWindow, is refused rather
        // than focused.
        if (!gtk_widget_get_visible(widget) || !surface) return fail("window is not visible");
        // focus_window refuses a minimized window. focus_restored_window skips this check.
        if (refuse_minimized && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED))
            return fail("window is minimized");
        // gtk_get_current_event_time gives GDK_CURRENT_TIME when no event is being handled.
        gdk_window_focus(surface, gtk_get_current_event_time());
        return {};
    });
}

}  // namespace

Status focus_window(App& app, std::string_view label) { return focus_visible_window(app, label, true); }

Status focus_restored_window(App& app, std::string_view label) { return focus_visible_window(app, label, false); }

// A window of fixed size stays as it is: maximising would resize it.
Status toggle_maximize_window(App& app, std::string_view label) {
    return with_window(app, label, [](WindowEntry& entry) -> Status {
        // A fixed-size window returns success unchanged.
        if (!gtk_window_get_resizable(entry.window)) return {};
        if (gtk_window_is_maximized(entry.window))
            gtk_window_unmaximize(entry.window);
        else
            gtk_window_maximize(entry.window);
        return {};
    });
}

// Moves the window with the pointer, as a press on a title bar does.
Status start_dragging_window(App& app, std::string_view label) {
    return with_window(app, label, [](WindowEntry& entry) -> Status {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(entry.window));
        // No button event starts this drag, so its start is the pointer's current position read
        // from the default seat.
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        if (!pointer) return fail("no pointer device");
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(entry.window, GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
        return {};
    });
}

Status request_close_window(App& app, std::string_view label) {
    return with_window(app, label, [&app](WindowEntry& entry) -> Status {
        // This asks the same hook as a close from the window manager. When the hook allows it, the
        // window is destroyed directly, so on_destroy runs with no delete-event.
        if (app.hooks.close_requested && app.hooks.close_requested(app, entry.label) == CloseAction::Keep) return {};
        gtk_widget_destroy(GTK_WIDGET(entry.window));
        return {};
    });
}

// A slash must follow the origin at once. The origin alone, or the origin followed by anything but
// "/" (such as ":8080/x"), is not a page address.
bool is_page_address(std::string_view address) {
    return address.starts_with(kPageOrigin) && address.size() > kPageOrigin.size() &&
           address[kPageOrigin.size()] == '/';
}

bool is_local_page(WebKitWebView* view) {
    // A view with no address yet is not a local page.
    const char* uri = webkit_web_view_get_uri(view);
    return uri && is_page_address(uri);
}

}  // namespace brask::desktop
