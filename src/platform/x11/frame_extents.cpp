/*
 * Learns how thick a window's frame is by sending the window manager a client message through the
 * root window, then rereading a property on the window every 2 ms until it shows a frame or time
 * runs out.
 */
#include "platform/x11/frame_extents.hpp"

#include <X11/Xatom.h>

#include <thread>
#include <vector>

namespace {

constexpr std::chrono::milliseconds POLL_STEP{2};

// A 32-bit property's values, whatever its type.
std::optional<std::vector<long>> cardinals(Display* display, Window window, Atom property, long count) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, count, False, AnyPropertyType, &type, &format, &items,
                           &after, &data) != Success) {
        return std::nullopt;
    }
    std::optional<std::vector<long>> out;
    // Xlib hands over format-32 items as longs, 8 bytes each on 64-bit Linux. A missing property
    // comes back as success with format 0 and so ends as nullopt, as does one with too few items.
    if (data && format == 32 && items == static_cast<unsigned long>(count)) {
        const long* values = reinterpret_cast<const long*>(data);
        out = std::vector<long>(values, values + count);
    }
    if (data) XFree(data);
    return out;
}

void request_extents(Display* display, Window window) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    e.xclient.format = 32;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
    XFlush(display);
}

} // namespace

std::optional<FrameExtents> wait_for_frame_extents(Display* display, Window window, std::chrono::milliseconds limit) {
    Window root = DefaultRootWindow(display);
    // With no window manager announced on the root window nobody would answer, so return now
    // instead of waiting out the limit.
    if (!cardinals(display, root, XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), 1)) return std::nullopt;
    Atom extents_atom = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    request_extents(display, window);

    auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<FrameExtents> last;
    for (;;) {
        if (auto v = cardinals(display, window, extents_atom, 4)) {
            last = FrameExtents{(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
            // An all-zero report is kept but not trusted yet: 0,0,0,0 polls on, while 1,1,24,1
            // returns at once.
            if (last->left || last->right || last->top || last->bottom) return last;
        }
        // Checked after the read, so even a zero limit gets one look.
        if (std::chrono::steady_clock::now() >= deadline) return last;
        std::this_thread::sleep_for(POLL_STEP);
    }
}
