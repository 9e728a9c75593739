/*
 * Turns a capture service's monitors into one image with its place on the virtual desktop.
 * grab_screen lists the monitors, then either grabs the one under the pointer, with the first in
 * the list as fallback, or grabs them all and hands the list to stitch_captures. That function
 * measures the box around the captures, allocates a canvas of that size and copies each capture to
 * its offset. Service errors from listing and capturing come back with the failing step named in
 * front.
 */
#include "capture.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

namespace {

constexpr int64_t COORD_MIN = std::numeric_limits<int32_t>::min();
constexpr int64_t COORD_MAX = std::numeric_limits<int32_t>::max();

// 0 and all bits set name no monitor: a service that hands one back still
// gets the first monitor grabbed.
bool is_real_monitor(MonitorHandle handle) {
    return handle != 0 && handle != std::numeric_limits<MonitorHandle>::max();
}

struct Box {
    int64_t left, top, right, bottom;
};

// Edges in 64 bits, so that x + width cannot wrap while we look at it.
Box bounding_box(const std::vector<CapturedImage>& captures) {
    // Starts inside out, so that the first capture replaces all four edges; an empty list must be
    // turned away before the call. With 1920 x 1080 at (-1920, 0) and 2560 x 1440 at (0, 0) the
    // box runs from (-1920, 0) to (2560, 1440).
    Box box{COORD_MAX, COORD_MAX, COORD_MIN, COORD_MIN};
    for (const CapturedImage& c : captures) {
        box.left = std::min<int64_t>(box.left, c.x);
        box.top = std::min<int64_t>(box.top, c.y);
        box.right = std::max<int64_t>(box.right, int64_t{c.x} + c.image.width);
        box.bottom = std::max<int64_t>(box.bottom, int64_t{c.y} + c.image.height);
    }
    return box;
}

// The image must lie wholly inside the canvas at left, top. On a canvas 4480 wide with left 1920
// and top 0, row 1 starts at byte (4480 + 1920) * 4 = 25600.
void copy_onto(RgbaImage& canvas, const RgbaImage& image, size_t left, size_t top) {
    const size_t row_bytes = size_t{image.width} * 4;
    if (row_bytes == 0) return;
    for (size_t row = 0; row < image.height; ++row) {
        uint8_t* dst = canvas.pixels.data() + ((top + row) * canvas.width + left) * 4;
        std::memcpy(dst, image.pixels.data() + row * row_bytes, row_bytes);
    }
}

} // namespace

Result<void> allocate_pixels(RgbaImage& image) {
    const std::string size_text = std::to_string(image.width) + " x " + std::to_string(image.height);
    uint64_t bytes = 0;
    // Two 32-bit sides can multiply to almost 2^64, and the 4 bytes per pixel could then wrap to a
    // small size.
    if (__builtin_mul_overflow(uint64_t{image.width}, uint64_t{image.height}, &bytes) ||
        __builtin_mul_overflow(bytes, uint64_t{4}, &bytes) || bytes > std::numeric_limits<size_t>::max()) {
        return fail("an image of " + size_text + " pixels is too large");
    }
    try {
        image.pixels.clear();
        // Reserving gets the memory without filling it, so the hints below come before resize
        // writes to the pages.
        image.pixels.reserve(static_cast<size_t>(bytes));
    } catch (const std::bad_alloc&) {
        return fail("not enough memory for an image of " + size_text + " pixels");
    } catch (const std::length_error&) {
        return fail("an image of " + size_text + " pixels is too large");
    }
    // Fresh pages fault in one at a time, which on a 4K monitor costs more
    // than the copy itself; huge pages and one populate call make that a
    // handful. Both are hints: where the kernel declines, nothing changes.
    const auto start = reinterpret_cast<uintptr_t>(image.pixels.data());
    const uintptr_t page = 4096;
    // Only whole pages inside the buffer get the hints: the start is rounded up and the end down.
    // A start of 5000 and 10000 bytes give 8192 to 12288, one page.
    const uintptr_t first = (start + page - 1) & ~(page - 1);
    const uintptr_t last = (start + static_cast<size_t>(bytes)) & ~(page - 1);
    if (last > first) {
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
        madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#endif
    }
    // Stays within the reserved memory, so nothing moves, and writes 0 to every byte because the
    // vector was emptied above.
    image.pixels.resize(static_cast<size_t>(bytes));
    return {};
}

Error grab_monitor_error(const Error& service_error) {
    return Error{"cannot capture monitor: " + service_error.message, {}};
}

Error list_monitors_error(const Error& service_error) {
    return Error{"cannot list monitors: " + service_error.message, {}};
}

Result<CapturedImage> grab_monitor(ScreenCaptureService& service, MonitorHandle monitor) {
    auto image = service.capture_monitor(monitor);
    if (!image) return fail(grab_monitor_error(image.error()));
    CapturedImage captured;
    captured.image = std::move(*image);
    // A position that cannot be read is not worth losing the pixels over.
    if (auto left = service.monitor_left(monitor)) captured.x = *left;
    if (auto top = service.monitor_top(monitor)) captured.y = *top;
    return captured;
}

Result<std::vector<CapturedImage>> grab_all_monitors(ScreenCaptureService& service,
                                                     std::span<const MonitorHandle> monitors) {
    std::vector<CapturedImage> captures;
    captures.reserve(monitors.size());
    for (MonitorHandle monitor : monitors) {
        auto captured = grab_monitor(service, monitor);
        if (!captured) return fail(std::move(captured).error());
        captures.push_back(std::move(*captured));
    }
    return captures;
}

Result<std::optional<CapturedImage>> stitch_captures(std::vector<CapturedImage>&& captures) {
    std::vector<CapturedImage> owned = std::move(captures);
    if (owned.empty()) return std::optional<CapturedImage>{};

    const Box box = bounding_box(owned);
    // Left and top come from 32-bit positions, so only the far edges can leave the range. Past
    // this check both sides are at most 2^32 - 1 and fit the canvas's fields.
    if (box.right > COORD_MAX || box.bottom > COORD_MAX) {
        return fail("cannot stitch monitors: their bounding box reaches past 32-bit coordinates");
    }
    const auto width = static_cast<uint64_t>(box.right - box.left);
    const auto height = static_cast<uint64_t>(box.bottom - box.top);

    // A lone capture is returned without a canvas or a pixel copy, but only after the same box
    // check.
    if (owned.size() == 1) {
        return std::optional<CapturedImage>{std::move(owned.front())};
    }

    CapturedImage canvas;
    canvas.image.width = static_cast<uint32_t>(width);
    canvas.image.height = static_cast<uint32_t>(height);
    canvas.x = static_cast<int32_t>(box.left);
    canvas.y = static_cast<int32_t>(box.top);
    // The only allocation that depends on the desktop's layout.
    if (auto allocated = allocate_pixels(canvas.image); !allocated) {
        return fail("cannot stitch monitors: " + allocated.error().message);
    }
    const size_t bytes = canvas.image.pixels.size();
    uint8_t* pixels = canvas.image.pixels.data();
    // Sets each pixel's alpha, so parts of the box that no monitor covers are opaque too.
    for (size_t i = 3; i < bytes; i += 4) pixels[i] = 255;

    for (CapturedImage& c : owned) {
        // Neither offset can be negative, since box.left and box.top are the smallest positions in
        // the list.
        copy_onto(canvas.image, c.image, static_cast<size_t>(c.x - box.left), static_cast<size_t>(c.y - box.top));
        // Free each monitor at once: the peak is the canvas plus what is left.
        c.image = RgbaImage{};
    }
    return std::optional<CapturedImage>{std::move(canvas)};
}

Result<CapturedImage> grab_screen(ScreenCaptureService& service, bool area) {
    auto monitors = service.list_monitors();
    if (!monitors) return fail(list_monitors_error(monitors.error()));
    if (monitors->empty()) return fail("no monitors found");

    if (area) {
        auto captures = grab_all_monitors(service, *monitors);
        if (!captures) return fail(std::move(captures).error());
        auto stitched = stitch_captures(std::move(*captures));
        if (!stitched) return fail(std::move(stitched).error());
        if (!stitched->has_value()) return fail("no monitors found");
        return std::move(**stitched);
    }

    MonitorHandle monitor = monitors->front();
    if (auto at_pointer = service.monitor_at_pointer(); at_pointer && is_real_monitor(*at_pointer)) {
        monitor = *at_pointer;
    }
    return grab_monitor(service, monitor);
}
