// Painting a picture straight into a window on a private Xvfb, with and
// without shared memory, read back through the core protocol.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <string>
#include <vector>

#include "platform/x11/window_picture.hpp"
#include "x_server.hpp"

namespace {

// A picture whose every pixel differs from its neighbours.
RgbaImage pattern(uint32_t width, uint32_t height) {
    RgbaImage image;
    image.width = width;
    image.height = height;
    // Widened to size_t first, so the product is not computed in 32 bits.
    image.pixels.resize(size_t{width} * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &image.pixels[(size_t{y} * width + x) * 4];
            // The casts keep the low 8 bits: x = 40, y = 2 gives 282, stored as 26.
            p[0] = uint8_t(x * 7 + y);
            p[1] = uint8_t(y * 3);
            p[2] = uint8_t(x ^ y);
            p[3] = uint8_t(x); // alpha plays no part
        }
    }
    return image;
}

// Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, the layout of the 24-bit
// screen asked for below.
std::array<int, 3> read_pixel(XImage* image, int x, int y) {
    unsigned long p = XGetPixel(image, x, y);
    return {int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
}

// Adding 127 rounds to the nearest value: c = 201 with alpha 130 gives 25125 / 255 = 98.5, which
// becomes 99 where plain division would give 98. Alpha 0 returns c, alpha 255 returns 0.
int under_black(int c, int alpha) { return (c * (255 - alpha) + 127) / 255; }

} // namespace

TEST(WindowPicture, PaintsPixelForPixelUnderBlack) {
    struct Case {
        const char* name;
        uint32_t image_w, image_h;
        int alpha;
    };
    // 600 x 500 needs several shared-memory strips; the small one leaves the
    // rest of the window as it was; the big one is cut at the window's edge.
    const Case cases[] = {
        {"the window's size, darkened", 600, 500, 130},
        {"smaller than the window, as it is", 201, 33, 0},
        {"larger than the window", 900, 700, 255},
    };
    for (const char* extension : {"", "MIT-SHM"}) {
        SCOPED_TRACE(*extension ? "without MIT-SHM" : "with MIT-SHM");
        std::vector<std::string> extra;
        // Xvfb's -extension option switches the named extension off, which forces the path without
        // shared memory.
        if (*extension) extra = {"-extension", extension};
        // Declared inside the loop, so each pass gets a fresh server, which stops after the
        // display has been closed.
        XServer server;
        if (!server.start("800x600x24", extra)) GTEST_SKIP() << "Xvfb cannot be started";
        // A null name means the DISPLAY variable, which server.start has just set.
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        const int screen = DefaultScreen(display);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            XSetWindowAttributes attributes{};
            attributes.background_pixel = 0x123456;
            // Lets the window be mapped directly at its given place and size; XGetImage fails on a
            // window that is not viewable.
            attributes.override_redirect = True;
            Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, 600, 500, 0, CopyFromParent,
                                          InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
            XMapWindow(display, window);
            XSync(display, False);

            RgbaImage image = pattern(c.image_w, c.image_h);
            auto painted = paint_window(display, window, image, uint8_t(c.alpha));
            ASSERT_TRUE(painted) << painted.error().message;

            XImage* shot = XGetImage(display, window, 0, 0, 600, 500, AllPlanes, ZPixmap);
            ASSERT_NE(shot, nullptr);
            // Steps of 7 and 5 sample 72 rows by 120 columns, enough to meet the edge of the 201 x
            // 33 picture from both sides.
            for (int y = 0; y < 500; y += 7) {
                for (int x = 0; x < 600; x += 5) {
                    // The background 0x123456 split into channels, expected wherever the picture
                    // does not reach.
                    std::array<int, 3> expected{0x12, 0x34, 0x56};
                    if (uint32_t(x) < c.image_w && uint32_t(y) < c.image_h) {
                        // Rows are as long as the picture, not the window: for the 900-wide one,
                        // row 7 starts at pixel 6300.
                        const uint8_t* p = &image.pixels[(size_t(y) * c.image_w + x) * 4];
                        expected = {under_black(p[0], c.alpha), under_black(p[1], c.alpha), under_black(p[2], c.alpha)};
                    }
                    ASSERT_EQ(read_pixel(shot, x, y), expected) << "at " << x << "," << y;
                }
            }
            XDestroyImage(shot);
            XDestroyWindow(display, window);
        }
        XCloseDisplay(display);
    }
}
