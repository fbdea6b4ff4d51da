#include "desktop/permissions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace brask::desktop {
namespace {

// The shell operations granted to the pages of both windows: per component, the
// operation names separated by spaces.
constexpr std::pair<std::string_view, std::string_view> kGranted[] = {
    {"app",
     "bundle_type identifier name register_listener remove_listener supports_multiple_windows "
     "version shell_version"},
    {"dialog", "message open save"},
    {"event", "emit emit_to listen unlisten"},
    {"image", "from_bytes from_path new rgba size"},
    {"log", "log"},
    {"menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove "
     "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
    {"notification",
     "batch cancel check_permissions create_channel delete_channel get_active get_pending "
     "is_permission_granted list_channels notify permission_state register_action_types "
     "register_listener remove_active request_permission show"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"process", "exit restart"},
    {"resources", "close"},
    {"shell", "open"},
    {"tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
     "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    {"updater", "check download download_and_install install"},
    {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    // Read-only queries, plus the few operations the pages use on their own window.
    {"window",
     "activity_name available_monitors close current_monitor cursor_position get_all_windows "
     "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated "
     "is_enabled is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized "
     "is_resizable is_visible minimize monitor_from_point outer_position outer_size primary_monitor "
     "scale_factor scene_identifier set_focus show start_dragging theme title"},
};

bool admits(const std::vector<PermissionGrant>& grants, std::string_view label, bool local_origin) {
    for (const auto& grant : grants) {
        if (grant.origin == GrantOrigin::Local && !local_origin) continue;
        for (const auto& window : grant.windows)
            if (window == label) return true;
    }
    return false;
}

}  // namespace

PermissionTable page_permissions() {
    const PermissionGrant both_windows{GrantOrigin::Local, {"main", "splashscreen"}};
    PermissionTable table;
    for (const auto& [component, operations] : kGranted)
        for (std::size_t start = 0; start < operations.size();) {
            std::size_t end = std::min(operations.find(' ', start), operations.size());
            table.allowed[fmt::format("plugin:{}|{}", component, operations.substr(start, end - start))]
                .push_back(both_windows);
            start = end + 1;
        }
    return table;
}

bool is_allowed(const PermissionTable& table, std::string_view operation, std::string_view window_label,
                bool local_origin) {
    if (auto denied = table.denied.find(operation);
        denied != table.denied.end() && admits(denied->second, window_label, local_origin))
        return false;
    auto allowed = table.allowed.find(operation);
    return allowed != table.allowed.end() && admits(allowed->second, window_label, local_origin);
}

std::string refusal_text(std::string_view operation) {
    return fmt::format("Command {} not allowed by ACL", operation);
}

}  // namespace brask::desktop
