#include "platform/x11/screen_capture.hpp"

namespace {

// Stand-in until the X11 service lands.
class PendingCaptureService final : public ScreenCaptureService {
public:
    Result<std::vector<MonitorHandle>> list_monitors() override { return fail("screen capture is not built yet"); }
    Result<RgbaImage> capture_monitor(MonitorHandle) override { return fail("screen capture is not built yet"); }
    Result<int32_t> monitor_left(MonitorHandle) override { return fail("screen capture is not built yet"); }
    Result<int32_t> monitor_top(MonitorHandle) override { return fail("screen capture is not built yet"); }
    std::optional<MonitorHandle> monitor_at_pointer() override { return std::nullopt; }
};

} // namespace

std::unique_ptr<ScreenCaptureService> open_screen_capture_service() {
    return std::make_unique<PendingCaptureService>();
}
