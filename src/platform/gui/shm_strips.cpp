/*
 * Hands out pixel buffers one band high and puts rectangles of them on a drawable, through shared
 * memory if two or more segments can be made in a usable format, else through one ordinary buffer.
 * Setup chooses once, and an empty segment list marks the fallback for the methods after it. A
 * caller gets a strip, draws into it, sends from it, and writes to it again only after finish.
 */
#include "platform/gui/shm_strips.hpp"

#include <X11/Xutil.h>

#include "platform/x11/pixel_format.hpp"
#include "platform/x11/root_grab.hpp"
#include "platform/x11/x_error_trap.hpp"

namespace {

// Enough strips for the threads to fill half of them while the server reads the other half.
constexpr size_t SHM_STRIPS = 16;

// The renderer's words are 0xXXRRGGBB; other server layouts get their channels moved.
bool renderer_layout(const PixelLayout& layout) {
    return layout.red_shift == 16 && layout.green_shift == 8 && layout.blue_shift == 0;
}

// Works in place and drops the top byte: with red_shift 0, green_shift 8 and blue_shift 16,
// 0x00112233 becomes 0x00332211. A second pass over the same pixels would move them again.
void to_layout(uint32_t* row, size_t n, const PixelLayout& layout) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = row[i];
        row[i] = (((p >> 16) & 0xff) << layout.red_shift) | (((p >> 8) & 0xff) << layout.green_shift) |
                 ((p & 0xff) << layout.blue_shift);
    }
}

} // namespace

struct WindowStrips::Parts {
    Display* display = nullptr;
    Drawable window = 0;
    GC gc = nullptr;
    PixelLayout layout;
    XErrorTrap* trap = nullptr; // only while the segments are made
    std::unique_ptr<XErrorTrap> creation_trap;
    std::vector<std::unique_ptr<ShmGrabber>> shm;
    // Without MIT-SHM.
    std::vector<uint32_t> buffer;
    XImage* image = nullptr;

    // Also runs when create fails part-way, so the image and the GC may still be null.
    ~Parts() {
        if (image != nullptr) {
            image->data = nullptr; // the buffer is ours
            XDestroyImage(image);
        }
        shm.clear();
        if (gc != nullptr) XFreeGC(display, gc);
    }
};

Result<std::unique_ptr<WindowStrips>> WindowStrips::create(Display* display, Window window, int width) {
    std::unique_ptr<WindowStrips> strips(new WindowStrips());
    strips->width_ = std::max(width, 1);
    strips->p_ = std::make_unique<Parts>();
    Parts& p = *strips->p_;
    p.display = display;
    p.window = window;
    const auto w = static_cast<unsigned>(strips->width_);
    {
        // The grabbers keep a reference to the trap for grabs, which strips never do.
        p.creation_trap = std::make_unique<XErrorTrap>();
        for (size_t i = 0; i < SHM_STRIPS; ++i) {
            auto grabber = ShmGrabber::create(display, *p.creation_trap, w, BAND_ROWS);
            if (!grabber) break;
            p.shm.push_back(std::move(*grabber));
        }
        // Drawing one half while the other is read takes at least two strips, so a lone segment is
        // given up.
        if (p.shm.size() < 2) p.shm.clear();
        // Strips are handed out as 32-bit words with the width as stride, so padded rows rule the
        // segments out: a width of 800 needs exactly 3200 bytes a line.
        bool usable = !p.shm.empty() &&
                      static_cast<size_t>(p.shm[0]->image().bytes_per_line) == size_t{w} * 4 &&
                      p.shm[0]->image().bits_per_pixel == 32;
        if (usable) {
            auto layout = image_layout(p.shm[0]->image());
            usable = layout.has_value();
            if (layout) p.layout = *layout;
        }
        if (!usable) p.shm.clear();
        (void)p.creation_trap->take_error(display);
        p.creation_trap.reset();
    }
    if (p.shm.empty()) {
        const int screen = DefaultScreen(display);
        // The image points into this buffer, which must not be resized while the image lives.
        p.buffer.assign(size_t{w} * BAND_ROWS, 0);
        p.image = XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                               ZPixmap, 0, reinterpret_cast<char*>(p.buffer.data()), w, BAND_ROWS, 32, 0);
        if (p.image == nullptr) return fail("cannot create an image for the window");
        if (static_cast<size_t>(p.image->bytes_per_line) != size_t{w} * 4 || p.image->bits_per_pixel != 32) {
            return fail("unsupported pixel format for the window");
        }
        auto layout = image_layout(*p.image);
        if (!layout) return fail(std::move(layout).error());
        p.layout = *layout;
    }
    p.gc = XCreateGC(display, window, 0, nullptr);
    return strips;
}

WindowStrips::~WindowStrips() = default;

void WindowStrips::retarget(Drawable drawable) { p_->window = drawable; }

bool WindowStrips::shared_memory() const { return !p_->shm.empty(); }

size_t WindowStrips::slots() const { return p_->shm.empty() ? 1 : p_->shm.size(); }

uint32_t* WindowStrips::strip(size_t slot, size_t& stride) {
    stride = static_cast<size_t>(width_);
    if (p_->shm.empty()) return p_->buffer.data();
    return reinterpret_cast<uint32_t*>(p_->shm[slot]->data());
}

// A strip has the window's full width, so x is the same in both and only y is shifted: with top
// 64, window row 70 is strip row 6. Where channels are moved, that changes the strip itself, so
// pixels must be drawn anew before they are sent again.
void WindowStrips::send(size_t slot, int top, const PixelRect& rect) {
    size_t stride = 0;
    uint32_t* pixels = strip(slot, stride);
    if (!renderer_layout(p_->layout)) {
        for (int y = rect.y0; y < rect.y1; ++y) {
            to_layout(pixels + size_t(y - top) * stride + size_t(rect.x0), size_t(rect.x1 - rect.x0), p_->layout);
        }
    }
    const auto w = static_cast<unsigned>(rect.x1 - rect.x0), h = static_cast<unsigned>(rect.y1 - rect.y0);
    if (p_->shm.empty()) {
        XPutImage(p_->display, p_->window, p_->gc, p_->image, rect.x0, rect.y0 - top, rect.x0, rect.y0, w, h);
    } else {
        p_->shm[slot]->put_area(p_->window, p_->gc, rect.x0, rect.y0 - top, rect.x0, rect.y0, w, h);
    }
}

// The server reads a shared segment when it handles the request, so the strip is free only after
// XSync's round trip. XPutImage has taken its pixels by the time it returns, so a flush is enough
// there.
void WindowStrips::finish() {
    if (p_->shm.empty()) {
        XFlush(p_->display);
    } else {
        XSync(p_->display, False);
    }
}

void WindowStrips::flush() { XFlush(p_->display); }
