// What the web view tells a page about its window: the pages hold their animations and news
// rotation while document.visibilityState is "hidden", so hiding the window (as closing to
// the tray does) must reach the page as "hidden", and showing it again as "visible".
// Runs on the X server that the test command starts.
#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Runs the GTK main loop until `done` holds or `limit` has passed; whether it holds.
template <typename Done>
bool spin_until(Done done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto end = Clock::now() + limit;
    while (!done() && Clock::now() < end) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(10'000);
    }
    return done();
}

std::string title_of(WebKitWebView* view) {
    const char* title = webkit_web_view_get_title(view);
    return title ? title : "";
}

// The page writes every visibility state it learns of into its title, in order.
constexpr const char* kPage = R"(<!doctype html><title>x</title><script>
  document.title = document.visibilityState;
  document.addEventListener("visibilitychange", () => { document.title += "," + document.visibilityState; });
</script>)";

// A shown window holding a web view with the page above, once the page runs.
struct PageWindow {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;

    PageWindow() {
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        GtkWidget* widget = webkit_web_view_new();
        view = WEBKIT_WEB_VIEW(widget);
        gtk_widget_set_size_request(widget, 200, 100);
        gtk_container_add(GTK_CONTAINER(window), widget);
        gtk_widget_show_all(window);
        webkit_web_view_load_html(view, kPage, "about:blank");
    }
    ~PageWindow() { gtk_widget_destroy(window); }
    std::string title() const { return title_of(view); }
};

class WebViewVisibility : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
};

TEST_F(WebViewVisibility, HidingTheWindowMakesThePageHiddenAndShowingItVisibleAgain) {
    PageWindow page;
    ASSERT_TRUE(spin_until([&] { return page.title() == "visible"; })) << page.title();
    gtk_widget_hide(page.window);  // what closing the main window to the tray does
    EXPECT_TRUE(spin_until([&] { return page.title() == "visible,hidden"; })) << page.title();
    gtk_widget_show(page.window);
    EXPECT_TRUE(spin_until([&] { return page.title() == "visible,hidden,visible"; })) << page.title();
}

TEST_F(WebViewVisibility, AWindowTheWindowManagerMinimisesMakesThePageHidden) {
    PageWindow page;
    ASSERT_TRUE(spin_until([&] { return page.title() == "visible"; })) << page.title();
    // There is no window manager here: do what one does on minimising, unmap the window and
    // mark it iconic, from outside the toolkit.
    GdkWindow* gdk_window = gtk_widget_get_window(page.window);
    Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
    Window xid = GDK_WINDOW_XID(gdk_window);
    Atom wm_state = XInternAtom(display, "WM_STATE", False);
    long iconic[2] = {IconicState, None};
    XChangeProperty(display, xid, wm_state, wm_state, 32, PropModeReplace, reinterpret_cast<unsigned char*>(iconic), 2);
    XUnmapWindow(display, xid);
    XFlush(display);
    EXPECT_TRUE(spin_until([&] { return page.title() == "visible,hidden"; })) << page.title();
}

}  // namespace
