#include "desktop/shell.hpp"

#include "desktop/app.hpp"
#include "desktop/page_scheme.hpp"
#include "desktop/windows.hpp"
#include "platform/user_folders.hpp"


#include <cstdio>

namespace brask::desktop {
namespace {

// Page storage (local storage, caches) lives in the user's data folder, so it
// survives a restart.
WebKitWebContext* make_web_context(const ShellConfig& config) {
    WebKitWebsiteDataManager* data = nullptr;
    if (auto base = platform::user_data_dir()) {
        auto folder = *base / config.identifier / "webview";
        data = webkit_website_data_manager_new("base-data-directory", folder.c_str(), "base-cache-directory",
                                               (folder / "cache").c_str(), nullptr);
    } else {
        data = webkit_website_data_manager_new(nullptr);
    }
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    return context;
}

void close_all_windows(App& app) {
    while (!app.windows.empty()) {
        auto node = app.windows.extract(app.windows.begin());
        GtkWidget* window = GTK_WIDGET(node.mapped()->window);
        g_signal_handlers_disconnect_by_data(window, node.mapped().get());
        g_signal_handlers_disconnect_by_data(node.mapped()->view, node.mapped().get());
        gtk_widget_destroy(window);
    }
}

}  // namespace

void run_on_main_thread(std::function<void()> work) {
    if (g_main_context_is_owner(g_main_context_default())) {
        work();
        return;
    }
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

EmitEvent event_emitter(App& app) {
    App* shell = &app;
    return [shell](std::string_view event, std::string_view payload_json) {
        emit_event(*shell, std::string(event), std::string(payload_json));
    };
}

const std::vector<std::string>& program_args(const App& app) { return app.config.args; }

void quit(App& app, int code) {
    run_on_main_thread([&app, code] {
        app.exit_code = code;
        app.quit_requested = true;
        if (gtk_main_level() > 0) gtk_main_quit();
    });
}

namespace {

constexpr int kSetupFailedStatus = 101;

void report_setup_failure(std::string_view reason) {
    std::fprintf(stderr, "Failed to setup app: %.*s\n", static_cast<int>(reason.size()), reason.data());
    std::fflush(stderr);
}

}  // namespace

void fail_setup(App& app, std::string_view reason) {
    report_setup_failure(reason);
    quit(app, kSetupFailedStatus);
}

Result<int> run_shell(ShellConfig config, ShellHooks hooks, InstanceGuard* guard) {
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");

    // Lives until the process ends: a task of the runtime may still hold the
    // handle while the program quits.
    App& app = *new App;
    app.config = std::move(config);
    app.hooks = std::move(hooks);
    app.instance_guard = guard;
    app.web_context = make_web_context(app.config);
    register_page_scheme(app);

    for (const WindowSpec& spec : app.config.windows) create_window(app, spec);
    if (guard)
        guard->listen([&app](SecondStart start) {
            if (app.hooks.second_start) app.hooks.second_start(app, std::move(start));
        });

    if (app.hooks.setup) {
        if (auto done = app.hooks.setup(app); !done) {
            report_setup_failure(done.error());
            return kSetupFailedStatus;
        }
    }
    if (!app.quit_requested) gtk_main();

    if (guard) guard->listen(nullptr);
    close_all_windows(app);
    g_object_unref(app.web_context);
    return app.exit_code;
}

}  // namespace brask::desktop
