#include "app/window_behaviour.hpp"

#include "desktop/open_uri.hpp"

#include <glib.h>

namespace brask {

void show_main_window(desktop::App& app) {
    if (!desktop::has_window(app, "main")) return;
    (void)desktop::show_window(app, "main");
    (void)desktop::unminimize_window(app, "main");
    (void)desktop::focus_restored_window(app, "main");
}

void open_in_explorer(const std::filesystem::path& folder) {
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, ignored);
    gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, nullptr);
    if (!uri) return;
    // Started and left: the desktop's answer comes later and is not looked at.
    desktop::open_uri(uri, nullptr);
    g_free(uri);
}

}  // namespace brask
