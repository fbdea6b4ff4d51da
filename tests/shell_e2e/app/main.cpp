// The shell with the test page set of this folder instead of the program's pages,
// and a worker thread that emits "remote-config-updated" every 200 ms, so that the
// bridge can be driven from a page. While the main window loads a page, from the
// start of the load to its commit (or its end), "reload-flood" is delivered at
// every turn of the event loop. The main window shows index.html, or the page
// named second (a path within pages/, with a query if need be).
// Usage: shell_e2e_app <program folder> [page]
#include "config/channel.hpp"
#include "config/identity.hpp"
#include "desktop/app.hpp"
#include "desktop/app_context.hpp"
#include "desktop/events.hpp"
#include "desktop/shell.hpp"
#include "app/command_dispatcher.hpp"
#include "app/shell_config.hpp"
#include "log/glib_route.hpp"
#include "log/install.hpp"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace brask::desktop {
const AssetTable& shell_test_pages();
}

namespace {

struct Flood {
    brask::desktop::App& app;
    guint source = 0;
};

void flood_while_loading(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& flood = *static_cast<Flood*>(data);
    if (event == WEBKIT_LOAD_STARTED && flood.source == 0) {
        flood.source = g_idle_add(
            [](gpointer app) -> gboolean {
                brask::desktop::deliver_event(*static_cast<brask::desktop::App*>(app), "reload-flood", "null");
                return G_SOURCE_CONTINUE;
            },
            &flood.app);
    } else if ((event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) && flood.source != 0) {
        g_source_remove(flood.source);
        flood.source = 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace brask;
    if (argc < 2) return 2;
    std::filesystem::path folder = argv[1];
    const config::ChannelEntry& channel = config::channel();
    desktop::AppContext context = desktop::build_app_context(desktop::shell_test_pages());
    auto setup = log::standard_log_setup(folder, config::kIdentifier, context.product_info.name, channel.product_name);
    if (!setup || !log::install(*setup)) return 3;
    log::route_glib_messages();

    AppState state(folder / "app");
    desktop::ShellHooks hooks{
        .setup = [](desktop::App& app) -> Status {
            if (desktop::WindowEntry* main = desktop::find_window(app, "main"))
                g_signal_connect_data(main->view, "load-changed", G_CALLBACK(flood_while_loading), new Flood{app},
                                      [](gpointer flood, GClosure*) { delete static_cast<Flood*>(flood); },
                                      GConnectFlags{});
            std::thread([&app] {
                for (int tick = 1;; ++tick) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    desktop::emit_event(app, "remote-config-updated", fmt::format(R"({{"tick":{}}})", tick));
                }
            }).detach();
            return {};
        },
        .command = [&state](desktop::App& app, std::string_view name, desktop::Responder respond) {
            return command_dispatcher({app, state}, name, std::move(respond));
        },
    };
    desktop::ShellConfig config = shell_config(context, {argv, argv + argc});
    if (argc > 2)
        for (desktop::WindowSpec& window : config.windows)
            if (window.label == "main") window.page = argv[2];
    auto status = desktop::run_shell(std::move(config), std::move(hooks), nullptr);
    return status ? *status : 101;
}
