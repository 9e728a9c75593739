#pragma once
// Text in the built-in monospaced font: metrics, wrapping, measuring, drawing.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image.hpp"

float line_height(float size);
// Column width of the monospaced font at `size` (the advance of "M").
float char_advance(float size);
// Columns that fit in `box_width`; at least 1.
size_t wrap_columns(float box_width, float size);
// The lines of a Text annotation as drawn: wrapped to the box when there is one.
std::vector<std::string> text_lines(std::string_view text, float size, std::optional<float> box_width);
std::vector<std::string> wrap_text(std::string_view text, std::optional<size_t> columns);

struct TextSize {
    float width = 0;
    float height = 0;
};
TextSize measure_text(std::string_view text, float size);

// Draws `text` with the top-left of its first line at (x, y).
void draw_text(RgbaImage& image, std::string_view text, float x, float y, float size, Rgb colour);
