#pragma once
// Pointer shapes of a GLFW window: the cursor theme's image by freedesktop
// name through libXcursor, GLFW's standard shape where the theme has none.
#include <array>
#include <cstdint>

#include "platform/gui/gui.hpp"

struct GLFWwindow;
struct GLFWcursor;

class WindowCursors {
public:
    explicit WindowCursors(GLFWwindow* window) : window_(window) {}
    ~WindowCursors();
    WindowCursors(const WindowCursors&) = delete;
    WindowCursors& operator=(const WindowCursors&) = delete;

    // Changes the window's cursor when `shape` differs from the current one.
    void apply(PointerShape shape);

private:
    static constexpr size_t SHAPES = 7;
    GLFWwindow* window_;
    std::array<unsigned long, SHAPES> x_cursors_{};
    std::array<GLFWcursor*, SHAPES> glfw_cursors_{};
    std::array<bool, SHAPES> loaded_{};
    PointerShape current_ = PointerShape::Default;
};
