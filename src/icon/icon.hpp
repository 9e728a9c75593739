#pragma once
// The program's icon.
#include <cstdint>
#include <vector>

// size x size RGBA pixels, rows top to bottom; a badge of 0 draws no number.
std::vector<uint8_t> render_icon(uint32_t size, uint32_t badge);
