#pragma once
// Text in the built-in monospaced font: metrics, wrapping, measuring, drawing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image.hpp"
#include "platform/font_face.hpp"

// The raw bytes of the built-in font (Hack Regular), carried in the executable.
std::span<const uint8_t> builtin_font_data();

// The parsed built-in font: parsed on first use, then shared read-only.
struct BuiltinFont {
    const FontFace& operator*() const;
    const FontFace* operator->() const { return &**this; }
};
inline constexpr BuiltinFont BUILTIN_FONT{};

// The glyph of `c` from the first character-map subtable that maps it; else 0.
uint16_t glyph_for(char32_t c);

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

// A glyph outline placed for drawing: its origin split into a whole part and
// a fractional rest, and its pixel bounds in the target image.
struct PlacedGlyph {
    const GlyphOutline* outline = nullptr;
    float scale = 0;
    float origin_x = 0;
    float origin_y = 0;
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};
PlacedGlyph place_glyph(const GlyphOutline& outline, float scale, float origin_x, float origin_y);
void draw_glyph(const PlacedGlyph& glyph, RgbaImage& image, Rgb colour);
