#pragma once
// The shell's own record of the running application. Touched only on the
// event-loop thread.
#include "desktop/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace brask::desktop {

struct WindowEntry {
    App* app = nullptr;
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
};

struct EventListener {
    std::int64_t id = 0;      // the answer of "plugin:event|listen"
    std::string event;
    std::string label;        // window whose page listens
    std::string page;         // the name of that page's document
    std::int64_t handler = 0; // the page's callback id
};

struct App {
    ShellConfig config;
    ShellHooks hooks;
    InstanceGuard* instance_guard = nullptr;
    WebKitWebContext* web_context = nullptr;
    std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> windows;
    std::vector<EventListener> listeners;
    std::int64_t next_listener_id = 1;
    int exit_code = 0;
    bool quit_requested = false;
};

WindowEntry* find_window(const App& app, std::string_view label);

// True when the view shows a page of our own page set.
bool is_local_page(WebKitWebView* view);

}  // namespace brask::desktop
