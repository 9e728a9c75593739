// Holding a still of the screen over windows that change underneath, on a
// private Xvfb, read back from the root window as the screen shows it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/x11/screen_hold.hpp"
#include "x_server.hpp"

namespace {

// Asks the server for one pixel of the root window, visible child windows included, and keeps its
// low 24 bits. The failure value has bits above those 24, so no pixel read can equal it and a
// failed read fails whichever comparison it lands in.
unsigned long screen_pixel(Display* display, int x, int y) {
    XImage* shot = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (shot == nullptr) return 0xdeadbeef;
    const unsigned long p = XGetPixel(shot, 0, 0) & 0xffffff;
    XDestroyImage(shot);
    return p;
}

// Covers the whole 400x300 screen. With override_redirect a window manager does not intervene, and
// the sync returns once the server has handled the mapping.
Window coloured_window(Display* display, unsigned long colour) {
    XSetWindowAttributes attributes{};
    attributes.background_pixel = colour;
    attributes.override_redirect = True;
    Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 400, 300, 0, CopyFromParent,
                                  InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

void repaint(Display* display, Window window, unsigned long colour) {
    // A new background leaves the pixels already drawn as they are; the clear then paints with it.
    XSetWindowBackground(display, window, colour);
    XClearWindow(display, window);
    XSync(display, False);
}

} // namespace

TEST(ScreenHold, ShowsTheOldPictureUntilReleasedAndTakesNoInput) {
    XServer server;
    if (!server.start("400x300x24")) GTEST_SKIP() << "Xvfb cannot be started";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    struct Case {
        const char* name;
        ScreenRect rect;
        int inside_x, inside_y; // a point of the rectangle on the screen
        int outside_x, outside_y;
    };
    // Rectangles are x, y, width, height. The first covers rows 40 to 139, so y = 140 is just
    // below it; the second starts at x = 300, so 299 is just left of it; the third ends before -20
    // + 50 = 30, so x = 30 is the first column outside.
    const Case cases[] = {
        {"inside the screen", {50, 40, 200, 100}, 60, 50, 60, 140},
        {"cut at the screen's edges", {300, 250, 300, 300}, 399, 299, 299, 299},
        {"reaching past the origin", {-20, -20, 50, 50}, 0, 0, 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Window window = coloured_window(display, 0xff0000);
        // Taken while the screen is still red; the blue painted next may show only outside the
        // rectangle.
        std::unique_ptr<ScreenHold> hold = ScreenHold::hold(display, c.rect);
        ASSERT_NE(hold, nullptr);
        repaint(display, window, 0x0000ff);
        EXPECT_EQ(screen_pixel(display, c.inside_x, c.inside_y), 0xff0000u);
        EXPECT_EQ(screen_pixel(display, c.outside_x, c.outside_y), 0x0000ffu) << "outside";

        // The pointer goes through to the window beneath.
        XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, c.inside_x, c.inside_y);
        Window root = None, child = None;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        // child is the root's child under the pointer, so a hold that took input would turn up
        // here in place of window.
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask);
        EXPECT_EQ(child, window);

        hold.reset();
        XSync(display, False);
        EXPECT_EQ(screen_pixel(display, c.inside_x, c.inside_y), 0x0000ffu) << "after the release";
        XDestroyWindow(display, window);
    }
    // The screen's columns end at 399, so this rectangle has no part on it.
    EXPECT_EQ(ScreenHold::hold(display, ScreenRect{400, 0, 10, 10}), nullptr) << "off the screen";
    XCloseDisplay(display);
}

TEST(ScreenHold, NoneUnderACompositor) {
    XServer server;
    if (!server.start("400x300x24")) GTEST_SKIP() << "Xvfb cannot be started";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window owner = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // Owning this selection is how a compositing manager announces itself on screen 0, so an
    // unmapped window is enough to play one.
    XSetSelectionOwner(display, XInternAtom(display, "_NET_WM_CM_S0", False), owner, CurrentTime);
    XSync(display, False);
    EXPECT_EQ(ScreenHold::hold(display, ScreenRect{0, 0, 100, 100}), nullptr);
    XCloseDisplay(display);
}
