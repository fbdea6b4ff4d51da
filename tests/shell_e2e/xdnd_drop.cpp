/*
 * Plays the dragging side of an XDND exchange against an existing window on the default display.
 * drop_uri makes a 1x1 window of its own that it never maps, and takes ownership of XdndSelection
 * with it. It then sends XdndEnter and a first XdndPosition to the target. While it waits, it
 * serves the target's selection requests with the URI as text/uri-list, and it answers the first
 * three XdndStatus replies with another position or, on the third, with XdndDrop. It returns true
 * at XdndFinished, or false if none arrives within ten seconds.
 */
#include "xdnd_drop.hpp"

#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace brask::testing {

bool drop_uri(const std::string& window, int x, int y, const std::string& uri) {
    std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(nullptr), &XCloseDisplay);
    if (!display) return false;
    Display* d = display.get();
    // Base 0 lets strtoul read hex ids such as "0x200079" as well as decimal ones.
    const Window target = std::strtoul(window.c_str(), nullptr, 0);
    const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    auto atom = [d](const char* name) { return XInternAtom(d, name, False); };
    const Atom selection = atom("XdndSelection"), uri_list = atom("text/uri-list"), copy = atom("XdndActionCopy");
    const Atom enter = atom("XdndEnter"), position = atom("XdndPosition"), status = atom("XdndStatus"),
               drop = atom("XdndDrop"), finished = atom("XdndFinished");
    XSetSelectionOwner(d, selection, source, CurrentTime);

    auto send = [&](Atom type, long l1, long l2, long l3, long l4) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(source);
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent(d, target, False, NoEventMask, &event);
        XFlush(d);
    };
    // The position word packs x in the high 16 bits and y in the low 16: x=100, y=50 gives (100 <<
    // 16) | 50 = 6553650. The last word asks for the copy action.
    auto move_to = [&](int dx) { send(position, 0, (long(x + dx) << 16) | y, CurrentTime, long(copy)); };

    send(enter, 5L << 24, long(uri_list), 0, 0);  // protocol version 5, one type
    move_to(0);
    // A few moves, as a hand makes, before the drop: the view takes its decision
    // once it has read the dragged data.
    int moves = 0;
    const std::string data = uri + "\r\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // Events already queued are handled first; otherwise poll waits at most 100 ms on the
        // connection, so the deadline is checked again soon.
        if (!XPending(d)) {
            pollfd wait{ConnectionNumber(d), POLLIN, 0};
            ::poll(&wait, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == SelectionRequest) {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            // Any target other than text/uri-list keeps property None, which tells the requestor
            // the conversion was refused.
            reply.xselection.property = None;
            if (request.target == uri_list) {
                XChangeProperty(d, request.requestor, request.property, uri_list, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
                reply.xselection.property = request.property;
            }
            XSendEvent(d, request.requestor, False, NoEventMask, &reply);
            XFlush(d);
        } else if (event.type == ClientMessage && event.xclient.message_type == status) {
            // The first status brings a move 1 pixel right, the second a move 2 pixels right, and
            // the third the drop; later statuses are ignored.
            if (++moves < 3) {
                move_to(moves);
            } else if (moves == 3) {
                send(drop, 0, CurrentTime, 0, 0);
            }
        } else if (event.type == ClientMessage && event.xclient.message_type == finished) {
            return true;
        }
    }
    return false;
}

}  // namespace brask::testing
