#pragma once
// A still of part of the screen held in front of everything while a window
// changes underneath. Without a compositor the server shows a window's old
// pixels wherever the window manager moves or reframes it, until the client
// draws again; the still hides those in-between pictures.
#include <X11/Xlib.h>

#include <memory>

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class ScreenHold {
public:
    // Holds what the screen shows inside `rect` (clipped to the root window).
    // None where a compositor runs (windows never show stale pixels there)
    // or where the still cannot be made.
    static std::unique_ptr<ScreenHold> hold(Display* display, const ScreenRect& rect);
    // Lets the screen show again what lies underneath.
    ~ScreenHold();
    ScreenHold(const ScreenHold&) = delete;
    ScreenHold& operator=(const ScreenHold&) = delete;

private:
    ScreenHold(Display* display, Window window, Pixmap still) : display_(display), window_(window), still_(still) {}
    Display* display_;
    Window window_;
    Pixmap still_;
};
