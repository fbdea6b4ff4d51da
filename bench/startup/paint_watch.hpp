#pragma once
// Watches the X server of $DISPLAY for top-level windows being mapped and reads
// their pixels, as soon as possible after the map: what a user would see of a
// window in its first moments.
//
//   PaintWatch watch;                     // before the program starts
//   auto window = watch.wait_for_map(150, 150, deadline);
//   auto frame = watch.grab(*window);
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <vector>

struct _XDisplay;  // Xlib's display, kept out of the header: its macros clash with other headers

namespace brask::bench {

// An X window id.
using WindowId = unsigned long;
using Clock = std::chrono::steady_clock;

// One picture of a window: 0xRRGGBB per pixel, rows from the top.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    Clock::time_point taken;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // The distinct colours of the picture.
    std::set<std::uint32_t> colours() const;
    // More than one colour: something was drawn, not only a fill.
    bool has_content() const { return colours().size() > 1; }
};

class PaintWatch {
public:
    // Opens $DISPLAY and listens for windows mapped on the root window; throws
    // std::runtime_error when the display cannot be opened.
    PaintWatch();
    ~PaintWatch();
    PaintWatch(const PaintWatch&) = delete;
    PaintWatch& operator=(const PaintWatch&) = delete;

    // The next top-level window of this size that maps (one mapped before this
    // call counts when its map is still queued); nothing by the deadline.
    std::optional<WindowId> wait_for_map(int width, int height, Clock::time_point deadline);

    // The window's pixels now; nothing when it is gone or not viewable.
    std::optional<Frame> grab(WindowId window);

    // Grabs the window again and again, `pause` apart, handing each picture to
    // `look`, until `look` answers true (that picture is the answer) or the
    // deadline passes.
    std::optional<Frame> grab_until(WindowId window, Clock::time_point deadline,
                                    const std::function<bool(const Frame&)>& look,
                                    std::chrono::milliseconds pause = std::chrono::milliseconds(0));

private:
    struct Mapped {
        WindowId window;
        int width;
        int height;
    };
    // Takes the queued map events into `mapped_`, waiting for one until the deadline.
    void read_events(Clock::time_point deadline);

    _XDisplay* display_ = nullptr;
    std::deque<Mapped> mapped_;
};

}  // namespace brask::bench
