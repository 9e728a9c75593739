/*
 * Copies an RGBA image into a window strip by strip, converting each strip to the server's pixel
 * layout on the way. paint_window clips the size to the window, then picks a route: two
 * shared-memory strips when the window has the screen's default visual and depth and both can be
 * created, plain XPutImage requests otherwise. X errors are collected by one XErrorTrap, which
 * must be installed before the first request. Its take_error also waits for the server, and the
 * shared-memory route relies on that before reusing a strip.
 */
#include "platform/x11/window_picture.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/x11/pixel_format.hpp"
#include "platform/x11/root_grab.hpp"
#include "platform/x11/x_error_trap.hpp"

namespace {

struct GcDeleter {
    Display* display;
    void operator()(_XGC* gc) const { XFreeGC(display, gc); }
};

// Converts rows [row, row + count) of `image` (clipped to `width`) into `dst`,
// one server row every `stride` bytes.
void convert_rows(const RgbaImage& image, unsigned width, unsigned row, unsigned count, PixelLayout layout,
                  uint8_t black_alpha, uint8_t* dst, size_t stride) {
    for (unsigned r = 0; r < count; ++r) {
        // Source rows are image.width pixels apart even when fewer are converted: with an
        // 800-pixel image and a 600-pixel window, rows start 3200 bytes apart and 2400 bytes of
        // each are read.
        const uint8_t* src = image.pixels.data() + (size_t{row} + r) * image.width * 4;
        convert_from_rgba(src, width, layout, black_alpha, dst + r * stride);
    }
}

// Two strips in turn: one is converted while the server reads the other.
Result<void> paint_through_shm(XErrorTrap& trap, Display* display, ShmGrabber* strips[2], Window window, GC gc,
                               const RgbaImage& image, unsigned width, unsigned height, uint8_t black_alpha) {
    auto layout = image_layout(strips[0]->image());
    if (!layout) return fail(std::move(layout).error());
    const auto rows = static_cast<unsigned>(strips[0]->image().height);
    const auto stride = static_cast<size_t>(strips[0]->image().bytes_per_line);
    unsigned turn = 0;
    // With 250 rows and strips of 100, strips 0, 1 and 0 carry 100, 100 and 50 rows.
    for (unsigned row = 0; row < height; row += rows, turn ^= 1) {
        const unsigned count = std::min(rows, height - row);
        // This strip's last put was waited for before the other's was sent.
        convert_rows(image, width, row, count, *layout, black_alpha, strips[turn]->data(), stride);
        if (auto error = trap.take_error(display)) return fail(*error);
        strips[turn]->put(window, gc, 0, static_cast<int>(row), count);
    }
    // The server may still be reading the last strip, so it is waited for before the caller frees
    // both.
    if (auto error = trap.take_error(display)) return fail(*error);
    return {};
}

// Without shared memory the pixels travel in the requests themselves.
Result<void> paint_through_requests(Display* display, XErrorTrap& trap, const XWindowAttributes& attributes,
                                    Window window, GC gc, const RgbaImage& image, unsigned width, unsigned height,
                                    uint8_t black_alpha) {
    const unsigned rows = strip_rows(width, height);
    std::vector<uint8_t> buffer(size_t{width} * rows * 4);
    XImage* strip = XCreateImage(display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(buffer.data()), width, rows, 32, 0);
    if (strip == nullptr) return fail("cannot create an image for the window");
    auto destroy = [](XImage* image) {
        image->data = nullptr; // the buffer is ours
        XDestroyImage(image);
    };
    std::unique_ptr<XImage, decltype(destroy)> owned(strip, destroy);
    // The buffer and convert_rows count on four bytes per pixel. A visual with 16 bits per pixel
    // would give 200 bytes for 100 pixels instead of 400 and is refused here.
    if (static_cast<size_t>(strip->bytes_per_line) != size_t{width} * 4) return fail("unexpected image row size");
    auto layout = image_layout(*strip);
    if (!layout) return fail(std::move(layout).error());
    for (unsigned row = 0; row < height; row += rows) {
        const unsigned count = std::min(rows, height - row);
        convert_rows(image, width, row, count, *layout, black_alpha, buffer.data(), size_t{width} * 4);
        // XPutImage has taken the pixels by the time it returns, so the same buffer serves the
        // next strip.
        XPutImage(display, window, gc, strip, 0, 0, 0, static_cast<int>(row), width, count);
    }
    if (auto error = trap.take_error(display)) return fail(*error);
    return {};
}

} // namespace

Result<void> paint_window(Display* display, Window window, const RgbaImage& image, uint8_t black_alpha) {
    XErrorTrap trap;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) {
        auto error = trap.take_error(display);
        return fail(error ? *error : std::string("cannot read the window's attributes"));
    }
    const unsigned width = std::min(image.width, static_cast<uint32_t>(std::max(attributes.width, 0)));
    const unsigned height = std::min(image.height, static_cast<uint32_t>(std::max(attributes.height, 0)));
    // Nothing to paint counts as success. The size test keeps convert_rows from reading past the
    // end of the pixels.
    if (width == 0 || height == 0 || image.pixels.size() < size_t{image.width} * image.height * 4) return {};

    std::unique_ptr<_XGC, GcDeleter> gc(XCreateGC(display, window, 0, nullptr), GcDeleter{display});
    const int screen = XScreenNumberOfScreen(attributes.screen);
    // ShmGrabber::create is given no visual, so strips are used only where the screen's defaults
    // apply. If either strip cannot be created, the requests below take over.
    if (attributes.visual == DefaultVisual(display, screen) && attributes.depth == DefaultDepth(display, screen)) {
        const unsigned rows = strip_rows(width, height);
        if (auto first = ShmGrabber::create(display, trap, width, rows)) {
            if (auto second = ShmGrabber::create(display, trap, width, rows)) {
                ShmGrabber* strips[2] = {first->get(), second->get()};
                return paint_through_shm(trap, display, strips, window, gc.get(), image, width, height, black_alpha);
            }
        }
    }
    return paint_through_requests(display, trap, attributes, window, gc.get(), image, width, height, black_alpha);
}
