#pragma once
// The X11 screen-capture service: RandR monitors, MIT-SHM (or GetImage)
// copies of the root window, XQueryPointer for the pointer's monitor.
#include <memory>

#include "capture.hpp"

// Connects lazily: a missing display shows up as an error of the first call.
// Monitor handles are the RandR monitor names (atoms).
std::unique_ptr<ScreenCaptureService> open_screen_capture_service();
