/*
 * Moves a page view between an offscreen window of its own and its real window. The offscreen
 * window is destroyed either when the view is unparked or when the real window is destroyed.
 */
#include "desktop/page_parking.hpp"

namespace brask::desktop {

void park_view(GtkWindow* window, GtkWidget* view) {
    GtkWidget* parking = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(parking), view);
    // The connection is swapped, so destroying `window` destroys `parking`, and it is tied to
    // `parking`'s lifetime.
    g_signal_connect_object(window, "destroy", G_CALLBACK(gtk_widget_destroy), parking, G_CONNECT_SWAPPED);
    gtk_widget_show_all(parking);
}

void unpark_view(GtkWindow* window, GtkWidget* view) {
    GtkWidget* parking = gtk_widget_get_parent(view);
    if (!parking || !GTK_IS_OFFSCREEN_WINDOW(parking)) return;
    // The extra reference keeps the view alive between leaving the offscreen window and joining
    // `window`.
    g_object_ref(view);
    gtk_container_remove(GTK_CONTAINER(parking), view);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_object_unref(view);
    gtk_widget_destroy(parking);
}

}  // namespace brask::desktop
