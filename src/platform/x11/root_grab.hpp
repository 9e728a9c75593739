#pragma once
// Copies of a window rectangle from the X server: through MIT-SHM when the
// server shares memory with us, else through a plain GetImage request.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <memory>

#include "image.hpp"
#include "platform/x11/pixel_format.hpp"
#include "platform/x11/x_error_trap.hpp"
#include "result.hpp"

struct XImageDeleter {
    void operator()(XImage* image) const { XDestroyImage(image); }
};
using XImagePtr = std::unique_ptr<XImage, XImageDeleter>;

// A shared-memory image of a fixed size that the server fills on each grab,
// or that we fill and the server paints from.
class ShmGrabber {
public:
    // Fails when the server lacks MIT-SHM or cannot attach our segment
    // (a remote display, or shared-memory limits).
    static Result<std::unique_ptr<ShmGrabber>> create(Display* display, XErrorTrap& trap, unsigned width,
                                                      unsigned height);
    ~ShmGrabber();
    ShmGrabber(const ShmGrabber&) = delete;
    ShmGrabber& operator=(const ShmGrabber&) = delete;

    // The rectangle of `window` at (x, y) with this grabber's size.
    Result<void> grab(Window window, int x, int y);
    const XImage& image() const { return *image_; }
    uint8_t* data() { return reinterpret_cast<uint8_t*>(image_->data); }

    // Asks the server to paint the first `rows` rows at (x, y) of `drawable`.
    // The memory must stay as it is until the server has read it: until an
    // XSync (or the trap's take_error) after this call.
    void put(Drawable drawable, GC gc, int x, int y, unsigned rows);
    // The same for the part of the image at (src_x, src_y), width x height,
    // painted at (x, y); not flushed.
    void put_area(Drawable drawable, GC gc, int src_x, int src_y, int x, int y, unsigned width, unsigned height);

private:
    ShmGrabber(Display* display, XErrorTrap& trap) : display_(display), trap_(trap) { segment_.shmid = -1; }

    Display* display_;
    XErrorTrap& trap_;
    XImage* image_ = nullptr;
    XShmSegmentInfo segment_{};
    bool mapped_ = false;
    bool attached_ = false;
    bool removed_ = false;
};

// Rows per strip for a grabber of `width` pixels: a strip of about
// SHM_STRIP_BYTES stays in cache between the server's write and our
// conversion, and only that much fresh shared memory has to be faulted in.
constexpr size_t SHM_STRIP_BYTES = size_t{1} << 20;
unsigned strip_rows(unsigned width, unsigned height);

// The rectangle at (x, y) of `width` x `height` as opaque RGBA, grabbed and
// converted strip by strip through `grabber` (width wide, at most height high).
// The strips are copied one after another, so a screen changing meanwhile can
// show a seam; the last strip overlaps the one before.
Result<RgbaImage> grab_in_strips(ShmGrabber& grabber, Window window, int x, int y, unsigned width, unsigned height);

// The same copy through the core protocol.
Result<XImagePtr> get_image(Display* display, XErrorTrap& trap, Window window, int x, int y, unsigned width,
                            unsigned height);

// How to read the pixels of an image in the server's format.
Result<PixelLayout> image_layout(const XImage& image);

// An image in the server's 32-bit format as opaque RGBA.
Result<RgbaImage> image_to_rgba(const XImage& image);
