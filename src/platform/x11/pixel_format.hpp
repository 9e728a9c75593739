#pragma once
// The server's 32-bit pixels (BGRX on the usual little-endian TrueColor
// visual) turned into opaque RGBA.
#include <cstddef>
#include <cstdint>

#include "result.hpp"

// Where each channel sits in a pixel read from memory as a host-order 32-bit word.
struct PixelLayout {
    unsigned red_shift = 16;
    unsigned green_shift = 8;
    unsigned blue_shift = 0;
};

// The layout of an image in the server's format: 32 bits per pixel, 8-bit
// channels on byte boundaries; msb_first is the image's byte order.
Result<PixelLayout> pixel_layout(int depth, int bits_per_pixel, bool msb_first, uint64_t red_mask,
                                 uint64_t green_mask, uint64_t blue_mask);

// Converts `height` rows of `width` pixels, `src_stride` bytes apart, into
// tightly packed RGBA with alpha 255. The buffers must not overlap.
void convert_to_rgba(const uint8_t* src, size_t src_stride, uint32_t width, uint32_t height, PixelLayout layout,
                     uint8_t* dst);

// The reverse, for painting: `count` RGBA pixels as server pixels under black
// at `black_alpha` (each channel c becomes c * (255 - black_alpha) / 255,
// rounded to nearest, as blending would leave it). The buffers must not overlap.
void convert_from_rgba(const uint8_t* rgba, size_t count, PixelLayout layout, uint8_t black_alpha, uint8_t* dst);
