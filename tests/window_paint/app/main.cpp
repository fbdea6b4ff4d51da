// The shell with the windows of the program and the pages of ../pages, which
// never ask for their windows to be shown. Usage: window_paint_app <program folder>
#include "app/shell_config.hpp"
#include "config/channel.hpp"
#include "config/identity.hpp"
#include "desktop/app_context.hpp"
#include "desktop/shell.hpp"
#include "log/install.hpp"

#include <filesystem>

namespace brask::desktop {
const AssetTable& window_paint_pages();
}

int main(int argc, char** argv) {
    using namespace brask;
    if (argc < 2) return 2;
    const std::filesystem::path folder = argv[1];
    desktop::AppContext context = desktop::build_app_context(desktop::window_paint_pages());
    auto setup = log::standard_log_setup(folder, config::kIdentifier, context.product_info.name,
                                         config::channel().product_name);
    if (!setup || !log::install(*setup)) return 3;
    auto status = desktop::run_shell(shell_config(context, {argv, argv + argc}), {}, nullptr);
    return status ? *status : 101;
}
