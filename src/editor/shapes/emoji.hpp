#pragma once
// The built-in emoji and their decoded pictures.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>

#include "image.hpp"

struct EmojiRecord {
    std::string_view emoji; // one character, UTF-8
    std::span<const uint8_t> png;
};

// The 80 emoji in palette order.
extern const std::array<EmojiRecord, 80> EMOJI_TABLE;

// Decoded pictures by emoji string; the keys are the table's own strings.
using EmojiImageMap = std::unordered_map<std::string_view, RgbaImage>;

// Decodes each record's PNG into `images`; records that fail are left out.
void decode_emoji_table(EmojiImageMap& images, std::span<const EmojiRecord> records);
// The map of all of EMOJI_TABLE, decoded in table order.
EmojiImageMap init_emoji_images();

// The process-wide map, built on first use and then shared read-only.
struct EmojiImages {
    const EmojiImageMap& operator*() const;
    const EmojiImageMap* operator->() const { return &**this; }
};
inline constexpr EmojiImages EMOJI_IMAGES{};

// The decoded 96 x 96 picture, valid for the life of the process; none when
// the emoji has no picture.
const RgbaImage* find_emoji_image(std::string_view emoji);
