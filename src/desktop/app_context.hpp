#pragma once
// Everything compiled in that the shell needs before it creates a window: the
// application configuration, product information, the pages' permissions, the
// page set and the icon. Built once on a thread of its own, then only read.
#include "config/app_config.hpp"
#include "config/app_icon.hpp"
#include "desktop/asset_table.hpp"
#include "desktop/permissions.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brask::desktop {

struct AppContext {
    config::AppConfig config;
    config::ProductInfo product_info;
    PermissionTable permissions;
    std::unique_ptr<const AssetTable> pages;  // refers to the static page data
    // Put into every page at document start (the shell's page interface).
    std::vector<std::string> global_page_scripts;
    std::optional<config::AppIcon> default_icon;
};

AppContext build_app_context(AssetTable pages);

// The body of the context thread: build_app_context, result unchanged.
AppContext context_thread_body(AssetTable pages);

}  // namespace brask::desktop
