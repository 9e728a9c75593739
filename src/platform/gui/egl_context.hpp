#pragma once
// An OpenGL 3.3 core context made through EGL on a connection of its own, so
// that it can be made on another thread while the window is still coming up,
// and bound to the window once it exists.
#include <memory>

#include "result.hpp"

class EglContext {
public:
    // Connects to $DISPLAY, brings up EGL and makes the context for windows of
    // the screen's default visual. When the context can be current without a
    // window it is left current on the calling thread (`current_without_window`),
    // so that GL objects can be made at once.
    static Result<std::unique_ptr<EglContext>> create();
    ~EglContext();
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    bool current_without_window() const { return surfaceless_; }

    // Lets the context go from this thread; `resume` makes it current again
    // without a window (only where it could be at first).
    void release();
    bool resume();
    // Binds the context to `window` (an X11 window of the default visual) and
    // makes it current on the calling thread.
    Result<void> attach(unsigned long window);
    void swap();

private:
    EglContext() = default;

    struct Handles;
    std::unique_ptr<Handles> h_;
    bool surfaceless_ = false;
};
