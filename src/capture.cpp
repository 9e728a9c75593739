#include "capture.hpp"

// Stand-in until the capture service lands.
Result<CapturedImage> grab_screen(ScreenCaptureService&, bool) {
    return fail("cannot list monitors: screen capture is not built yet");
}
