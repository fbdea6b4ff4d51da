#include "app/shell_config.hpp"

#include "desktop/asset_serve.hpp"
#include "desktop/shell_link_rule.hpp"

namespace brask {
namespace {

desktop::WindowSpec window_spec(const config::WindowDefinition& window) {
    config::Rgba background = window.background_color.value_or(config::Rgba{});
    return {
        .label = window.label,
        .page = window.page,
        .title = window.title.value_or(""),
        .width = static_cast<int>(window.width),
        .height = static_cast<int>(window.height),
        .background = {background.red, background.green, background.blue, background.alpha},
        .visible = window.visible,
        .decorations = window.decorations,
        .center = window.center,
        .resizable = window.resizable,
    };
}

}  // namespace

desktop::ShellConfig shell_config(const desktop::AppContext& context, std::vector<std::string> args) {
    desktop::ShellConfig config;
    config.product_name = context.config.product_name;
    config.identifier = context.config.identifier;
    config.args = std::move(args);
    for (const auto& window : context.config.windows)
        if (window.create_at_start) config.windows.push_back(window_spec(window));
    if (context.default_icon)
        config.icon = desktop::Icon{context.default_icon->rgba.data(), config::AppIcon::kWidth,
                                    config::AppIcon::kHeight};
    if (context.config.global_page_api) config.page_scripts = context.global_page_scripts;
    config.serve_page = [&context](std::string_view path) {
        return desktop::serve_asset(*context.pages, context.config.security, path);
    };
    config.operation_allowed = [&context](std::string_view operation, std::string_view label, bool local) {
        return desktop::is_allowed(context.permissions, operation, label, local);
    };
    config.link_allowed = desktop::link_allowed;
    return config;
}

}  // namespace brask
