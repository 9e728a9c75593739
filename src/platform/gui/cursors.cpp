/*
 * Loads each pointer shape on its first use, keeps it for the window's life and sets it straight
 * through Xlib, or through GLFW where the theme gave none. The PointerShape value indexes the name
 * table and the cached cursors alike, so their order and length must agree.
 */
#include "platform/gui/cursors.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xcursor/Xcursor.h>

namespace {

struct ShapeNames {
    const char* names[4];
    int glfw_fallback; // 0: the default arrow
};

// Indexed by PointerShape.
const ShapeNames SHAPE_NAMES[] = {
    {{"default", "left_ptr", nullptr, nullptr}, 0},
    {{"crosshair", "cross", nullptr, nullptr}, GLFW_CROSSHAIR_CURSOR},
    {{"text", "xterm", nullptr, nullptr}, GLFW_IBEAM_CURSOR},
    {{"grab", "openhand", "hand1", nullptr}, GLFW_HAND_CURSOR},
    {{"grabbing", "closedhand", "dnd-move", nullptr}, GLFW_HAND_CURSOR},
    {{"move", "fleur", "all-scroll", nullptr}, 0},
    {{"ew-resize", "col-resize", "sb_h_double_arrow", "h_double_arrow"}, GLFW_HRESIZE_CURSOR},
};

} // namespace

// Must run before glfwTerminate(), since it still needs GLFW's display.
WindowCursors::~WindowCursors() {
    Display* display = glfwGetX11Display();
    for (size_t i = 0; i < SHAPES; ++i) {
        if (x_cursors_[i] && display) XFreeCursor(display, x_cursors_[i]);
        if (glfw_cursors_[i]) glfwDestroyCursor(glfw_cursors_[i]);
    }
}

void WindowCursors::apply(PointerShape shape) {
    // The first apply(Default) does nothing, as current_ starts there.
    if (shape == current_) return;
    current_ = shape;
    size_t i = static_cast<size_t>(shape);
    if (i >= SHAPES) return;
    Display* display = glfwGetX11Display();
    ::Window handle = glfwGetX11Window(window_);
    if (!loaded_[i]) {
        // Set before the search, so a shape found nowhere is not looked up again at every change.
        loaded_[i] = true;
        for (const char* name : SHAPE_NAMES[i].names) {
            if (!name || !display) break;
            x_cursors_[i] = XcursorLibraryLoadCursor(display, name);
            if (x_cursors_[i]) break;
        }
        if (!x_cursors_[i] && SHAPE_NAMES[i].glfw_fallback) {
            glfw_cursors_[i] = glfwCreateStandardCursor(SHAPE_NAMES[i].glfw_fallback);
        }
    }
    if (x_cursors_[i] && display) {
        XDefineCursor(display, handle, x_cursors_[i]);
        XFlush(display);
    } else {
        // A null cursor here makes GLFW show the default arrow.
        glfwSetCursor(window_, glfw_cursors_[i]);
    }
}
