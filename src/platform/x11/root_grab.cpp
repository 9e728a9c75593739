/*
 * Fetches pixels from the X server and turns them into packed RGBA. ShmGrabber owns one
 * shared-memory image, and grab_in_strips moves it down the wanted rectangle, converting each
 * strip before the next grab overwrites it. The other road is get_image followed by image_to_rgba,
 * which copies the rectangle in one request. Both roads take the channel positions from
 * image_layout and report X errors through the caller's trap.
 */
#include "platform/x11/root_grab.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "capture.hpp"
#include "platform/x11/pixel_format.hpp"

Result<std::unique_ptr<ShmGrabber>> ShmGrabber::create(Display* display, XErrorTrap& trap, unsigned width,
                                                       unsigned height) {
    if (!XShmQueryExtension(display)) return fail("the X server has no MIT-SHM extension");
    // Each step below records its progress in this object, so an early return lets the destructor
    // undo just what was done. The grabber keeps the display pointer and a reference to the trap;
    // both must outlive it.
    std::unique_ptr<ShmGrabber> grabber(new ShmGrabber(display, trap));
    const int screen = DefaultScreen(display);
    grabber->image_ = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                                      ZPixmap, nullptr, &grabber->segment_, width, height);
    if (grabber->image_ == nullptr) return fail("cannot create a shared-memory image");

    // Sized by the image's own row length, which may include padding, rather than by width * 4.
    const size_t bytes = static_cast<size_t>(grabber->image_->bytes_per_line) * height;
    grabber->segment_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (grabber->segment_.shmid < 0) {
        Error error = system_error(errno);
        return fail("cannot create a shared-memory segment: " + error.message);
    }
    void* address = shmat(grabber->segment_.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        Error error = system_error(errno);
        return fail("cannot map a shared-memory segment: " + error.message);
    }
    grabber->mapped_ = true;
    grabber->segment_.shmaddr = static_cast<char*>(address);
    grabber->image_->data = grabber->segment_.shmaddr;
    // Grabs make the server write into the segment, so it may not be attached read-only.
    grabber->segment_.readOnly = False;

    XShmAttach(display, &grabber->segment_);
    // XShmAttach only queues a request; a refusal shows up here, once take_error has waited for
    // the server. The wait also has to come before the removal below, as the server must hold the
    // segment by then.
    if (auto error = trap.take_error(display)) return fail("the X server cannot attach our shared memory: " + *error);
    grabber->attached_ = true;
    // Marked for removal now that both sides hold it, so that it cannot
    // outlive us whatever happens next.
    shmctl(grabber->segment_.shmid, IPC_RMID, nullptr);
    grabber->removed_ = true;
    return grabber;
}

ShmGrabber::~ShmGrabber() {
    if (attached_) {
        XShmDetach(display_, &segment_);
        // Waits until the server has let go of the segment before our side is taken apart.
        XSync(display_, False);
    }
    if (image_ != nullptr) {
        image_->data = nullptr; // the segment is not Xlib's to free
        XDestroyImage(image_);
    }
    if (mapped_) shmdt(segment_.shmaddr);
    // Reached with removed_ unset only when create stopped halfway; without this the segment would
    // stay in the system after the process ends.
    if (segment_.shmid >= 0 && !removed_) shmctl(segment_.shmid, IPC_RMID, nullptr);
}

Result<void> ShmGrabber::grab(Window window, int x, int y) {
    if (!XShmGetImage(display_, window, image_, x, y, AllPlanes)) {
        auto error = trap_.take_error(display_);
        return fail(error ? *error : std::string("the X server sent no image"));
    }
    return {};
}

void ShmGrabber::put(Drawable drawable, GC gc, int x, int y, unsigned rows) {
    // The False asks for no completion event, so a caller learns that the memory is free again
    // only by syncing.
    XShmPutImage(display_, drawable, gc, image_, 0, 0, x, y, static_cast<unsigned>(image_->width), rows, False);
    XFlush(display_);
}

void ShmGrabber::put_area(Drawable drawable, GC gc, int src_x, int src_y, int x, int y, unsigned width,
                          unsigned height) {
    XShmPutImage(display_, drawable, gc, image_, src_x, src_y, x, y, width, height, False);
}

Result<XImagePtr> get_image(Display* display, XErrorTrap& trap, Window window, int x, int y, unsigned width,
                            unsigned height) {
    XImagePtr image(XGetImage(display, window, x, y, width, height, AllPlanes, ZPixmap));
    if (!image) {
        auto error = trap.take_error(display);
        return fail(error ? *error : std::string("the X server sent no image"));
    }
    return image;
}

unsigned strip_rows(unsigned width, unsigned height) {
    // For a width of 1920 a row is 7680 bytes, and 1048576 / 7680 gives 136 rows. The lower bounds
    // of 1 prevent a division by zero at width 0 and keep the clamp range valid at height 0.
    const size_t row_bytes = std::max<size_t>(size_t{width} * 4, 1);
    return static_cast<unsigned>(std::clamp<size_t>(SHM_STRIP_BYTES / row_bytes, 1, std::max(height, 1u)));
}

Result<RgbaImage> grab_in_strips(ShmGrabber& grabber, Window window, int x, int y, unsigned width, unsigned height) {
    const XImage& strip = grabber.image();
    const auto rows = static_cast<unsigned>(strip.height);
    // Zero rows would keep the loop below from advancing, and more rows than height would make
    // height - rows wrap around.
    if (static_cast<unsigned>(strip.width) != width || rows == 0 || rows > height) {
        return fail("the shared-memory image does not fit the monitor");
    }
    auto layout = image_layout(strip);
    if (!layout) return fail(std::move(layout).error());

    RgbaImage rgba;
    rgba.width = width;
    rgba.height = height;
    if (auto allocated = allocate_pixels(rgba); !allocated) return fail(std::move(allocated).error());
    const auto* data = reinterpret_cast<const uint8_t*>(strip.data);
    const auto stride = static_cast<size_t>(strip.bytes_per_line);
    for (unsigned row = 0; row < height; row += rows) {
        // The grab is always a full strip, so the last one is moved up to end at the bottom edge.
        // With height 1080 and 136 rows, row 952 gives top 944.
        const unsigned top = std::min(row, height - rows);
        if (auto grabbed = grabber.grab(window, x, y + static_cast<int>(top)); !grabbed) {
            return fail(std::move(grabbed).error());
        }
        // Rows at the top of the strip that the previous pass already converted: 952 - 944 = 8 in
        // that example, which leaves 128 rows to convert. It is 0 for strips that fit whole.
        const unsigned skip = row - top;
        convert_to_rgba(data + skip * stride, stride, width, std::min(rows - skip, height - row), *layout,
                        rgba.pixels.data() + size_t{row} * width * 4);
    }
    return rgba;
}

Result<PixelLayout> image_layout(const XImage& image) {
    return pixel_layout(image.depth, image.bits_per_pixel, image.byte_order == MSBFirst, image.red_mask,
                        image.green_mask, image.blue_mask);
}

Result<RgbaImage> image_to_rgba(const XImage& image) {
    auto layout = image_layout(image);
    if (!layout) return fail(std::move(layout).error());
    // Checked while the sizes are still signed; a negative one would turn into a huge unsigned
    // number below.
    if (image.width <= 0 || image.height <= 0) return fail("the X server sent an empty image");

    RgbaImage rgba;
    rgba.width = static_cast<uint32_t>(image.width);
    rgba.height = static_cast<uint32_t>(image.height);
    if (auto allocated = allocate_pixels(rgba); !allocated) return fail(std::move(allocated).error());
    convert_to_rgba(reinterpret_cast<const uint8_t*>(image.data), static_cast<size_t>(image.bytes_per_line),
                    rgba.width, rgba.height, *layout, rgba.pixels.data());
    return rgba;
}
