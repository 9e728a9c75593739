#pragma once
// The floating box in which a text annotation is typed.
#include <cstddef>
#include <optional>
#include <string>

#include <imgui.h>

#include "editor/shapes/shapes.hpp"

class Gui;

// What the canvas hands the box each frame. The three references are the
// `TextEditState` fields, changed in place.
struct FloatingTextBox {
    std::string& text;
    Point& anchor;                   // image pixels
    std::optional<float>& box_width; // image pixels
    ImVec2 position;                 // screen points: to_screen(anchor) + (0, -12)
    float screen_width = 0;          // points: (box width or default width) * scale
    float default_width = 0;         // image pixels
    std::optional<size_t> wrap_columns;
    float advance = 0;               // char_advance(size), image pixels
    float scale = 1;                 // screen points per image pixel
    float image_width = 0;           // image pixels
    float image_height = 0;
    ImFont* font = nullptr;          // the monospace face at about font_size
    float font_size = 0;             // points: size * scale
    ImU32 text_color = 0;            // opaque
    ImU32 accent_color = 0;          // opaque
};

// True when this frame held an Enter press without Shift; such presses are
// taken out so that the text field never sees them.
bool consume_enter(Gui& gui);

void show_floating_text_box(Gui& gui, const FloatingTextBox& box);
