#pragma once
// The frame that the window manager puts around a window, asked for with
// _NET_REQUEST_FRAME_EXTENTS and read from _NET_FRAME_EXTENTS. Right after
// decorations come back the toolkit still believes in no frame; only the
// window manager knows, and it answers a moment later.
#include <chrono>
#include <optional>

#include <X11/Xlib.h>

struct FrameExtents {
    long left = 0;
    long right = 0;
    long top = 0;
    long bottom = 0;
};

// The window's frame extents once the window manager reports a frame, waiting
// at most `limit`; the last (possibly empty) report after that. None without
// a window manager that reports extents.
std::optional<FrameExtents> wait_for_frame_extents(Display* display, Window window, std::chrono::milliseconds limit);
