/*
 * Assembles the AppContext from the configuration, product information, icon, permissions and page
 * interface script.
 */
#include "desktop/app_context.hpp"

#include "desktop/page_interface.hpp"

namespace brask::desktop {

AppContext build_app_context(AssetTable pages) {
    AppContext context;
    context.config = config::app_config();
    context.product_info = config::product_info();
    // The page table is copied into a heap object that the context owns.
    context.pages = std::make_unique<const AssetTable>(pages);
    context.global_page_scripts = {std::string(page_interface_script())};
    context.default_icon = config::app_icon();
    context.permissions = page_permissions();
    return context;
}

AppContext context_thread_body(AssetTable pages) { return build_app_context(pages); }

}  // namespace brask::desktop
