#pragma once
// The built-in emoji and their decoded pictures.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "image.hpp"

struct EmojiRecord {
    std::string_view emoji; // one character, UTF-8
    std::span<const uint8_t> png;
};

// The 80 emoji in palette order.
extern const std::array<EmojiRecord, 80> EMOJI_TABLE;

// The decoded 96 x 96 picture, valid for the life of the process; none when
// the emoji has no picture.
const RgbaImage* find_emoji_image(std::string_view emoji);
