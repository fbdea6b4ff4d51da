// The smallest WebKitGTK program that shows a local page: one undecorated window
// of the given size, shown at once, loading the page. The yardstick the launcher's
// start-up is measured against.
//
//   minimal_webview <page address> <width> <height>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    GtkWidget* view = webkit_web_view_new();
    gtk_widget_set_size_request(view, std::atoi(argv[2]), std::atoi(argv[3]));
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
