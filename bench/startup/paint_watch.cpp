/*
 * Watches an X display for top-level windows being mapped and reads their pixels. The constructor
 * subscribes to structure events of the root window's children. read_events turns queued map
 * events into a queue of window, width and height. wait_for_map takes from that queue up to the
 * first window of the asked size. grab copies a viewable window's picture into 0xRRGGBB pixels,
 * and grab_until repeats grab until a predicate accepts a frame or the deadline passes.
 */
#include "paint_watch.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace brask::bench {
namespace {

// Windows come and go while they are watched (the splash closes): a request on
// a window that is gone is answered with nothing, not by ending the program.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

// Every pixel goes into the set, so the cost grows with the picture: a 150x150 frame inserts 22500
// values.
std::set<std::uint32_t> Frame::colours() const { return {pixels.begin(), pixels.end()}; }

PaintWatch::PaintWatch() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) throw std::runtime_error("cannot open the display");
    // The error handler is installed for the whole process. SubstructureNotifyMask on the root
    // reports the maps of its children, which are the top-level windows. XSync makes the selection
    // take effect before the caller starts any program.
    XSetErrorHandler(ignore_x_errors);
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
}

PaintWatch::~PaintWatch() { XCloseDisplay(display_); }

// Waits on the connection's socket only when nothing is queued yet, for at most the time left,
// clamped to 0 once the deadline has passed. It then drains every queued event. Only maps reported
// on the root are kept, and a window whose attributes can no longer be read is skipped.
void PaintWatch::read_events(Clock::time_point deadline) {
    if (XPending(display_) == 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd connection{ConnectionNumber(display_), POLLIN, 0};
        ::poll(&connection, 1, static_cast<int>(std::max<long long>(left, 0)));
    }
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != MapNotify || event.xmap.event != DefaultRootWindow(display_)) continue;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, event.xmap.window, &attributes)) continue;
        mapped_.push_back({event.xmap.window, attributes.width, attributes.height});
    }
}

// The match is erased together with every window queued before it, so a later call sees only newer
// maps. The queue is searched before the deadline is checked, so a match already queued is
// returned even after the deadline.
std::optional<WindowId> PaintWatch::wait_for_map(int width, int height, Clock::time_point deadline) {
    for (;;) {
        auto found = std::find_if(mapped_.begin(), mapped_.end(), [&](const Mapped& mapped) {
            return mapped.width == width && mapped.height == height;
        });
        if (found != mapped_.end()) {
            WindowId window = found->window;
            mapped_.erase(mapped_.begin(), found + 1);
            return window;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        read_events(deadline);
    }
}

std::optional<Frame> PaintWatch::grab(WindowId window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable)
        return std::nullopt;
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    Frame frame{attributes.width, attributes.height, {}, Clock::now()};
    frame.pixels.reserve(static_cast<std::size_t>(frame.width) * frame.height);
    // The fast path reads 32-bit little-endian 0xRRGGBB pixels straight from each row, and any
    // other format goes through XGetPixel. The 0xFFFFFF mask drops the top byte.
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
                        image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
    for (int y = 0; y < frame.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + static_cast<std::ptrdiff_t>(y) *
                                                                                   image->bytes_per_line);
        for (int x = 0; x < frame.width; ++x)
            frame.pixels.push_back((direct ? row[x] : static_cast<std::uint32_t>(XGetPixel(image, x, y))) &
                                   0xFFFFFFu);
    }
    XDestroyImage(image);
    return frame;
}

std::optional<Frame> PaintWatch::grab_until(WindowId window, Clock::time_point deadline,
                                            const std::function<bool(const Frame&)>& look,
                                            std::chrono::milliseconds pause) {
    while (Clock::now() < deadline) {
        std::optional<Frame> frame = grab(window);
        // A window that is gone or hidden ends the loop at once rather than at the deadline.
        if (!frame) return std::nullopt;  // gone or hidden
        if (look(*frame)) return frame;
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
    return std::nullopt;
}

}  // namespace brask::bench
