#pragma once
// A picture painted straight into a window with core X requests, for the
// moment before the window's own renderer is up.
#include <X11/Xlib.h>

#include <cstdint>

#include "image.hpp"
#include "result.hpp"

// Paints `image` into `window` from its top-left corner, pixel for pixel and
// under black at `black_alpha`; what lies beyond the window is left out. The
// window must be mapped for anything to show. Returns once the server has it.
Result<void> paint_window(Display* display, Window window, const RgbaImage& image, uint8_t black_alpha);
