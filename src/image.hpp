#pragma once
// The one image form: 8-bit RGBA, rows top to bottom, straight alpha.
#include <cstdint>
#include <vector>

struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4 bytes
};
