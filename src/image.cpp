/*
 * Mixes a colour into a single pixel, rounding each channel back to a byte.
 */
#include "image.hpp"

#include "numeric.hpp"

void blend_pixel(RgbaImage& image, int32_t x, int32_t y, Rgb colour, float coverage) {
    // Negated so that a NaN coverage is dropped too.
    if (!(coverage > 0.0f)) return;
    if (x < 0 || y < 0 || static_cast<uint32_t>(x) >= image.width || static_cast<uint32_t>(y) >= image.height) return;
    uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + static_cast<uint32_t>(x)) * 4];
    for (int c = 0; c < 3; ++c) {
        float mixed = static_cast<float>(colour[c]) * coverage + static_cast<float>(p[c]) * (1.0f - coverage);
        p[c] = round_to_byte(mixed);
    }
}
