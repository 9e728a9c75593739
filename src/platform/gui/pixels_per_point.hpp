#pragma once
// Pixels per point of the desktop: Xft.dpi / 96 from the X resource database.

// 1.0 when the resources hold no usable Xft.dpi (missing, 0, not a number).
float pixels_per_point_from_resources(const char* resources);

// Of the display in $DISPLAY; 1.0 without a display. Opens its own connection,
// for callers that need the value before a window exists.
float system_pixels_per_point();
