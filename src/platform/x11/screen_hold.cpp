/*
 * Covers part of the screen with a picture of itself: the server copies the area into a pixmap,
 * which becomes the background of a borderless window raised on top, and destroying the object
 * removes both.
 */
#include "platform/x11/screen_hold.hpp"

#include <X11/extensions/shape.h>

#include <algorithm>
#include <string>

#include "platform/x11/x_error_trap.hpp"

namespace {

// A compositor owns a selection named after its screen, _NET_WM_CM_S0 for screen 0.
bool compositing(Display* display, int screen) {
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    return XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False)) != None;
}

} // namespace

std::unique_ptr<ScreenHold> ScreenHold::hold(Display* display, const ScreenRect& rect) {
    const int screen = DefaultScreen(display);
    if (compositing(display, screen)) return nullptr;
    const Window root = RootWindow(display, screen);
    // Clipped to the screen: x -20 with width 200 becomes 0 to 180. An empty result stops here,
    // since X refuses windows and pixmaps of zero size.
    const int x0 = std::max(rect.x, 0), y0 = std::max(rect.y, 0);
    const int x1 = std::min(rect.x + rect.width, DisplayWidth(display, screen));
    const int y1 = std::min(rect.y + rect.height, DisplayHeight(display, screen));
    if (x1 <= x0 || y1 <= y0) return nullptr;
    const auto w = static_cast<unsigned>(x1 - x0), h = static_cast<unsigned>(y1 - y0);

    XErrorTrap trap;
    // The screen as shown, windows included, copied inside the server.
    const Pixmap still = XCreatePixmap(display, root, w, h, static_cast<unsigned>(DefaultDepth(display, screen)));
    XGCValues values{};
    // Without this mode a copy from the root window would leave out the windows on top of it.
    values.subwindow_mode = IncludeInferiors;
    values.graphics_exposures = False;
    GC gc = XCreateGC(display, root, GCSubwindowMode | GCGraphicsExposures, &values);
    XCopyArea(display, root, still, gc, x0, y0, w, h, 0, 0);
    XFreeGC(display, gc);

    // The still is the window's background, so the server paints it itself,
    // at once. Unmanaged and deaf to input: clicks go to what lies beneath.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixmap = still;
    // The depth copied from the root matches the pixmap's, as X demands of a background pixmap.
    const Window window = XCreateWindow(display, root, x0, y0, w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWOverrideRedirect | CWBackPixmap, &attributes);
    XShapeCombineRectangles(display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XMapRaised(display, window);
    // One check covers all the requests above, which the server has handled by the time it
    // returns. On failure either resource may not exist, so the cleanup can raise errors of its
    // own, which are taken and dropped.
    if (trap.take_error(display)) {
        XDestroyWindow(display, window);
        XFreePixmap(display, still);
        (void)trap.take_error(display);
        return nullptr;
    }
    return std::unique_ptr<ScreenHold>(new ScreenHold(display, window, still));
}

ScreenHold::~ScreenHold() {
    // Catches errors from the two requests below, which could otherwise reach Xlib's default
    // handler and end the program.
    XErrorTrap trap;
    XDestroyWindow(display_, window_);
    XFreePixmap(display_, still_);
    (void)trap.take_error(display_);
}
