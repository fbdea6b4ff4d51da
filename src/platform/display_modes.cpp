/*
 * Lists the resolutions the X server offers. It opens its own connection to the display named by
 * the environment and frees that connection and each X resource through unique_ptr deleters on
 * every return. It picks one output, the primary or else the first connected output that has
 * modes, and keeps only the server modes that this output lists.
 */
#include "platform/display_modes.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <memory>
#include <span>

namespace brask::platform {

std::vector<DisplayMode> display_modes() {
    std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(nullptr), &XCloseDisplay);
    if (!display) return {};
    Display* dpy = display.get();
    int screen = DefaultScreen(dpy);

    // Without RandR 1.2 the only mode known is the screen's own size.
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    // major and minor are kept after this check, because the primary query below needs version
    // 1.3.
    if (!XRRQueryExtension(dpy, &event_base, &error_base) || !XRRQueryVersion(dpy, &major, &minor) ||
        major < 1 || (major == 1 && minor < 2)) {
        return {DisplayMode{static_cast<std::uint32_t>(DisplayWidth(dpy, screen)),
                            static_cast<std::uint32_t>(DisplayHeight(dpy, screen))}};
    }

    const Window root = RootWindow(dpy, screen);
    std::unique_ptr<XRRScreenResources, decltype(&XRRFreeScreenResources)> resources(
        XRRGetScreenResources(dpy, root), &XRRFreeScreenResources);
    if (!resources) return {};

    // The modes of the primary monitor, or of the first connected one; every mode
    // the server knows when no output says which are its own.
    using OutputInfo = std::unique_ptr<XRROutputInfo, decltype(&XRRFreeOutputInfo)>;
    const auto info_of = [&](RROutput output) {
        return OutputInfo(XRRGetOutputInfo(dpy, resources.get(), output), &XRRFreeOutputInfo);
    };
    OutputInfo chosen(nullptr, &XRRFreeOutputInfo);
    // A connected primary is taken even when it lists no mode; the filter below then returns an
    // empty list.
    if (const RROutput primary = (major > 1 || minor >= 3) ? XRRGetOutputPrimary(dpy, root) : None; primary != None) {
        OutputInfo info = info_of(primary);
        if (info && info->connection == RR_Connected) chosen = std::move(info);
    }
    for (int i = 0; !chosen && i < resources->noutput; ++i) {
        OutputInfo info = info_of(resources->outputs[i]);
        if (info && info->connection == RR_Connected && info->nmode > 0) chosen = std::move(info);
    }

    // The span borrows chosen's array, which stays valid until chosen is freed at the return.
    const std::span<const RRMode> own =
        chosen ? std::span<const RRMode>(chosen->modes, static_cast<std::size_t>(chosen->nmode)) : std::span<const RRMode>();
    std::vector<DisplayMode> modes;
    for (int i = 0; i < resources->nmode; ++i) {
        const XRRModeInfo& mode = resources->modes[i];
        if (chosen && std::ranges::find(own, mode.id) == own.end()) continue;
        modes.push_back(DisplayMode{mode.width, mode.height});
    }
    return modes;
}

}  // namespace brask::platform
