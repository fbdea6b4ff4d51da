#include "desktop/window_colour.hpp"

#include <fmt/format.h>

namespace brask::desktop {
namespace {

GdkRGBA to_gdk(Rgba colour) {
    return {colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0};
}

// The X server fills a window with its background pixel as it maps it, before
// GTK has drawn anything; GTK itself leaves the native background unset.
void set_native_background(GtkWidget* window, gpointer data) {
    GdkWindow* surface = gtk_widget_get_window(window);
    if (!surface) return;
    GdkRGBA colour = *static_cast<const GdkRGBA*>(data);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(surface, &colour);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace

std::string css_colour(Rgba colour) {
    if (colour.alpha == 255) return fmt::format("#{:02x}{:02x}{:02x}", colour.red, colour.green, colour.blue);
    return fmt::format("rgba({},{},{},{:.3f})", colour.red, colour.green, colour.blue, colour.alpha / 255.0);
}

void paint_window_in(GtkWindow* window, WebKitWebView* view, Rgba colour) {
    // The provider belongs to this window's style alone, so it reaches no other widget.
    GtkCssProvider* provider = gtk_css_provider_new();
    std::string css = fmt::format("window {{ background-color: {}; background-image: none; }}", css_colour(colour));
    gtk_css_provider_load_from_data(provider, css.c_str(), static_cast<gssize>(css.size()), nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);

    auto* native = new GdkRGBA(to_gdk(colour));
    g_signal_connect_data(window, "realize", G_CALLBACK(set_native_background), native,
                          [](gpointer data, GClosure*) { delete static_cast<GdkRGBA*>(data); }, G_CONNECT_AFTER);

    GdkRGBA page = to_gdk(colour);
    webkit_web_view_set_background_color(view, &page);
}

}  // namespace brask::desktop
