#pragma once
// Grabbing the screen: one monitor, or every monitor stitched into one image.
#include <cstdint>
#include <optional>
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
