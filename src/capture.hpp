#pragma once
// Grabbing the screen: one monitor, or every monitor stitched into one image.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image.hpp"
#include "result.hpp"

struct CapturedImage {
    RgbaImage image;
    int32_t x = 0; // virtual-desktop position of the image's top-left
    int32_t y = 0;
};

// A monitor as the capture service names it.
using MonitorHandle = uint64_t;

// What grabbing needs of the platform; errors carry the service's own text.
class ScreenCaptureService {
public:
    virtual ~ScreenCaptureService() = default;
    // Every monitor in the system's order.
    virtual Result<std::vector<MonitorHandle>> list_monitors() = 0;
    // The whole monitor at its physical size, opaque RGBA.
    virtual Result<RgbaImage> capture_monitor(MonitorHandle monitor) = 0;
    virtual Result<int32_t> monitor_left(MonitorHandle monitor) = 0;
    virtual Result<int32_t> monitor_top(MonitorHandle monitor) = 0;
    // The monitor under the mouse pointer; none when the pointer cannot be
    // read or no monitor holds it.
    virtual std::optional<MonitorHandle> monitor_at_pointer() = 0;
};

// area: every monitor over their bounding box; otherwise the monitor under the pointer.
Result<CapturedImage> grab_screen(ScreenCaptureService& service, bool area);

// The whole monitor with its left and top (0 where that read fails).
Result<CapturedImage> grab_monitor(ScreenCaptureService& service, MonitorHandle monitor);

// One capture per monitor in list order; stops at the first failure.
Result<std::vector<CapturedImage>> grab_all_monitors(ScreenCaptureService& service,
                                                     std::span<const MonitorHandle> monitors);

// Joins the captures over their bounding box on an opaque black canvas, later
// ones over earlier ones; none for an empty list. Fails when the box leaves
// 32-bit coordinates or its canvas cannot be allocated.
Result<std::optional<CapturedImage>> stitch_captures(std::vector<CapturedImage>&& captures);

// Gives `image` its width * height * 4 bytes, all 0 (transparent black);
// fails instead of throwing when memory runs out.
Result<void> allocate_pixels(RgbaImage& image);

// "cannot capture monitor: {}" and "cannot list monitors: {}" around a service error.
Error grab_monitor_error(const Error& service_error);
Error list_monitors_error(const Error& service_error);
