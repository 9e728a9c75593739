// The strips frames are sent through, with MIT-SHM and without it: a sent
// rectangle lands where it belongs, nothing around it changes.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/gui/shm_strips.hpp"
#include "x_server.hpp"

namespace {

// Puts x into red and y into green, so a misplaced pixel shows: (150, 70) gives 0x96465a. The low
// byte 0x5a never equals the background's 0x56, so a sent pixel cannot pass for an untouched one.
uint32_t pattern(int x, int y) { return uint32_t(x & 0xff) << 16 | uint32_t(y & 0xff) << 8 | 0x5a; }

TEST(WindowStrips, SentRectanglesLandInPlace) {
    constexpr int W = 300, H = 150;
    constexpr unsigned long BACKGROUND = 0x123456;
    for (const char* extension : {"", "MIT-SHM"}) {
        SCOPED_TRACE(*extension ? "without MIT-SHM" : "with MIT-SHM");
        std::vector<std::string> extra;
        if (*extension) extra = {"-extension", extension};
        XServer server;
        if (!server.start("400x300x24", extra)) GTEST_SKIP() << "Xvfb cannot be started";
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        XSetWindowAttributes attributes{};
        attributes.background_pixel = BACKGROUND;
        attributes.override_redirect = True;
        Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, W, H, 0, CopyFromParent, InputOutput,
                                      CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
        XMapWindow(display, window);
        XSync(display, False);

        auto strips = WindowStrips::create(display, window, W);
        ASSERT_TRUE(strips) << strips.error().message;
        // The strips must use shared memory when the server offers it and fall back when the
        // extension is switched off.
        EXPECT_EQ((*strips)->shared_memory(), *extension == 0);
        // One rectangle in the first band, one across the second band's strip.
        const PixelRect rects[] = {{10, 5, 200, 40}, {150, 70, 300, 128}};
        for (size_t k = 0; k < 2; ++k) {
            const int top = static_cast<int>(k) * BAND_ROWS;
            // The remainder keeps the index valid if there is a single slot; both bands then use
            // slot 0 in turn.
            const size_t slot = k % (*strips)->slots();
            size_t stride = 0;
            uint32_t* strip = (*strips)->strip(slot, stride);
            // Fills the whole band, not just the rectangle, so pixels sent beyond its edges would
            // show up on the background.
            for (int y = 0; y < BAND_ROWS; ++y) {
                // The stride counts 32-bit pixels, not bytes.
                for (int x = 0; x < W; ++x) strip[size_t(y) * stride + size_t(x)] = pattern(x, top + y);
            }
            (*strips)->send(slot, top, rects[k]);
            (*strips)->finish();
        }
        (*strips)->flush();
        XImage* image = XGetImage(display, window, 0, 0, W, H, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        // Mismatches are added up and checked once, as a failure for each of 45000 pixels would
        // flood the output.
        int wrong = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                bool inside = false;
                for (const PixelRect& r : rects) inside = inside || (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1);
                const unsigned long expected = inside ? pattern(x, y) : BACKGROUND;
                // Compares the 24 colour bits and ignores anything above them.
                wrong += (XGetPixel(image, x, y) & 0xffffff) != expected;
            }
        }
        XDestroyImage(image);
        EXPECT_EQ(wrong, 0);
        // Releases the strips while the window and the connection they were created with still
        // exist.
        strips->reset();
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
}

} // namespace
