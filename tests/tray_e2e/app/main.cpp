// The program's tray and window handlers around the test page set of this folder,
// whose main page is one "close" button (left half) and one "play" button (right
// half). Usage: tray_e2e_app <program folder>
#include "config/channel.hpp"
#include "config/identity.hpp"
#include "desktop/app_context.hpp"
#include "desktop/shell.hpp"
#include "app/command_dispatcher.hpp"
#include "app/shell_config.hpp"
#include "app/tray_handlers.hpp"
#include "app/window_handlers.hpp"
#include "log/glib_route.hpp"
#include "log/install.hpp"

#include <filesystem>

namespace brask::desktop {
const AssetTable& tray_test_pages();
}

int main(int argc, char** argv) {
    using namespace brask;
    if (argc < 2) return 2;
    std::filesystem::path folder = argv[1];
    const config::ChannelEntry& channel = config::channel();
    desktop::AppContext context = desktop::build_app_context(desktop::tray_test_pages());
    auto setup = log::standard_log_setup(folder, config::kIdentifier, context.product_info.name, channel.product_name);
    if (!setup || !log::install(*setup)) return 3;
    log::route_glib_messages();

    AppState state(folder / "app");
    desktop::ShellHooks hooks{
        .setup = [&state](desktop::App& app) { return setup_tray(app, state); },
        .close_requested = [&state](desktop::App& app,
                                    std::string_view label) { return on_main_window_event(app, state, label); },
        .command = [&state](desktop::App& app, std::string_view name, desktop::Responder respond) {
            return command_dispatcher({app, state}, name, std::move(respond));
        },
    };
    auto status = desktop::run_shell(shell_config(context, {argv, argv + argc}), std::move(hooks), nullptr);
    return status ? *status : 101;
}
