#include "desktop/render_policy.hpp"

#include <cstdlib>
#include <system_error>

namespace brask::desktop {

bool gl_runs_in_software(const std::filesystem::path& dri_folder,
                         std::optional<std::string_view> libgl_always_software) {
    if (libgl_always_software && !libgl_always_software->empty() && *libgl_always_software != "0") return true;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(dri_folder, error), end; !error && entry != end;
         entry.increment(error))
        if (entry->path().filename().string().starts_with("renderD")) return false;
    return true;
}

bool gl_runs_in_software() {
    const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    return gl_runs_in_software("/dev/dri", forced ? std::optional<std::string_view>(forced) : std::nullopt);
}

void choose_render_policy(WebKitWebView* view) {
    if (!gl_runs_in_software()) return;
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace brask::desktop
