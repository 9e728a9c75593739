#pragma once
// The strips a window's frames are sent through: MIT-SHM segments shown with
// XShmPutImage, or one plain buffer sent with XPutImage where the server
// shares no memory with us (a remote display).
#include <X11/Xlib.h>

#include <memory>
#include <vector>

#include "platform/gui/soft_renderer.hpp"
#include "result.hpp"

class WindowStrips : public StripSink {
public:
    // Strips of the window's width for `window` (of the screen's default visual).
    static Result<std::unique_ptr<WindowStrips>> create(Display* display, Window window, int width);
    ~WindowStrips() override;
    WindowStrips(const WindowStrips&) = delete;
    WindowStrips& operator=(const WindowStrips&) = delete;

    size_t slots() const override;
    uint32_t* strip(size_t slot, size_t& stride) override;
    void send(size_t slot, int top, const PixelRect& rect) override;
    void finish() override;
    void flush() override;

    // Sends to `drawable` from now on: the window, or a pixmap of its depth.
    void retarget(Drawable drawable);

    int width() const { return width_; }
    bool shared_memory() const;

private:
    WindowStrips() = default;
    struct Parts;
    std::unique_ptr<Parts> p_;
    int width_ = 0;
};
