#include "platform/display_modes.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <memory>

namespace brask::platform {

std::vector<DisplayMode> display_modes() {
    std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(nullptr), &XCloseDisplay);
    if (!display) return {};
    Display* dpy = display.get();
    int screen = DefaultScreen(dpy);

    // Without RandR 1.2 the only mode known is the screen's own size.
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(dpy, &event_base, &error_base) || !XRRQueryVersion(dpy, &major, &minor) ||
        major < 1 || (major == 1 && minor < 2)) {
        return {DisplayMode{static_cast<std::uint32_t>(DisplayWidth(dpy, screen)),
                            static_cast<std::uint32_t>(DisplayHeight(dpy, screen))}};
    }

    std::unique_ptr<XRRScreenResources, decltype(&XRRFreeScreenResources)> resources(
        XRRGetScreenResources(dpy, RootWindow(dpy, screen)), &XRRFreeScreenResources);
    if (!resources) return {};
    std::vector<DisplayMode> modes;
    modes.reserve(static_cast<std::size_t>(resources->nmode));
    for (int i = 0; i < resources->nmode; ++i)
        modes.push_back(DisplayMode{resources->modes[i].width, resources->modes[i].height});
    return modes;
}

}  // namespace brask::platform
