#pragma once
// The X11 screen-capture service.
#include <memory>

#include "capture.hpp"

// Connects lazily: a missing display shows up as an error of the first call.
std::unique_ptr<ScreenCaptureService> open_screen_capture_service();
