#pragma once
// The one image form: 8-bit RGBA, rows top to bottom, straight alpha.
#include <array>
#include <cstdint>
#include <vector>

struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels; // width * height * 4 bytes
};

using Rgb = std::array<uint8_t, 3>;

// Mixes `colour` into the pixel at (x, y) by `coverage`; alpha is left alone.
// Nothing happens outside the image or for a coverage of 0 or less.
void blend_pixel(RgbaImage& image, int32_t x, int32_t y, Rgb colour, float coverage);
