/*
 * Checks the built-in emoji table and the decoded pictures made from it. The table is compared
 * with an independent list of code points, and its PNG headers are read byte by byte without the
 * decoder. The remaining tests go through the lookup and through decode_emoji_table with small
 * hand-made tables, to pin down exact matching, skipped records and repeated keys.
 */
#include "editor/shapes/emoji.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/image_codec.hpp"

namespace {

// The palette in order, by code point.
constexpr char32_t PALETTE[80] = {
    0x1F600, 0x1F603, 0x1F604, 0x1F601, 0x1F606, 0x1F605, 0x1F602, 0x1F923, 0x1F60A, 0x1F607, 0x1F642, 0x1F609,
    0x1F60D, 0x1F970, 0x1F618, 0x1F60B, 0x1F60E, 0x1F913, 0x1F914, 0x1F610, 0x1F611, 0x1F644, 0x1F634, 0x1F62C,
    0x1F622, 0x1F62D, 0x1F621, 0x1F631, 0x1F633, 0x1F973, 0x1F92F, 0x1F97A, 0x1F44D, 0x1F44E, 0x1F44C, 0x1F44F,
    0x1F64F, 0x1F4AA, 0x1F440, 0x1F446, 0x1F447, 0x1F448, 0x1F449, 0x1F91D, 0x1F64C, 0x1F44B, 0x270B,  0x1F91E,
    0x1F496, 0x1F494, 0x1F4AF, 0x1F525, 0x2B50,  0x2728,  0x1F389, 0x1F3C6, 0x1F451, 0x1F4A1, 0x1F680, 0x1F41B,
    0x1F4CC, 0x1F50D, 0x1F512, 0x1F4AC, 0x2705,  0x274C,  0x2753,  0x2757,  0x1F6AB, 0x26D4,  0x1F534, 0x1F7E2,
    0x1F7E1, 0x1F535, 0x1F7E0, 0x1F7E3, 0x2B1B,  0x2B1C,  0x1F3AF, 0x1F355,
};

// Encodes the three- and four-byte forms only, so c must be at least 0x800, as the whole list
// above is. For example 0x2B50 gives E2 AD 90, and 0x1F600 gives F0 9F 98 80.
std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    s += static_cast<char>(0x80 | (c & 0x3F));
    return s;
}

// PNG stores its numbers with the highest byte first: 0, 0, 0, 96 reads as 96.
uint32_t be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

} // namespace

TEST(Emoji, TableHoldsThePaletteInOrder) {
    std::set<std::string_view> seen;
    for (size_t i = 0; i < EMOJI_TABLE.size(); ++i) {
        EXPECT_EQ(EMOJI_TABLE[i].emoji, utf8(PALETTE[i])) << "record " << i;
        EXPECT_EQ(EMOJI_TABLE[i].emoji.size(), PALETTE[i] < 0x10000 ? 3u : 4u) << "record " << i;
        seen.insert(EMOJI_TABLE[i].emoji);
    }
    // A repeated string in a table of eighty would bring this count below 80.
    EXPECT_EQ(seen.size(), 80u);
}

TEST(Emoji, EveryPictureIsA96By96RgbaPng) {
    for (const EmojiRecord& r : EMOJI_TABLE) {
        // The 8 signature bytes and the 25 of the whole IHDR chunk make 33, so the fixed offsets
        // below stay inside the data. It has to be an ASSERT, as the reads come next.
        ASSERT_GE(r.png.size(), 33u) << r.emoji;
        const uint8_t* h = r.png.data();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 12), 4), "IHDR") << r.emoji;
        EXPECT_EQ(be32(h + 16), 96u) << r.emoji;
        EXPECT_EQ(be32(h + 20), 96u) << r.emoji;
        EXPECT_EQ(h[24], 8) << r.emoji;  // bit depth
        EXPECT_EQ(h[25], 6) << r.emoji;  // RGBA
        EXPECT_EQ(h[28], 0) << r.emoji;  // not interlaced
    }
}

TEST(Emoji, EveryTableEmojiHasItsDecodedPicture) {
    for (const EmojiRecord& r : EMOJI_TABLE) {
        const RgbaImage* image = find_emoji_image(r.emoji);
        ASSERT_NE(image, nullptr) << r.emoji;
        EXPECT_EQ(image->width, 96u);
        EXPECT_EQ(image->height, 96u);
        EXPECT_EQ(image->pixels.size(), 36864u);
        bool visible = false;
        // Starts at 3 and steps by 4 to look at alpha alone; one pixel that is not fully
        // transparent is enough.
        for (size_t i = 3; i < image->pixels.size(); i += 4) visible = visible || image->pixels[i] > 0;
        EXPECT_TRUE(visible) << r.emoji << " is blank";
        // The map is built once: the same picture every time.
        EXPECT_EQ(find_emoji_image(r.emoji), image);
    }
    EXPECT_EQ(EMOJI_IMAGES->size(), 80u);
}

TEST(Emoji, LookupComparesBytesExactly) {
    struct Case {
        std::string emoji;
        bool found;
    };
    // A variation selector, a trailing space or a joined pair makes a different string, even where
    // the table holds the emoji itself, as it does U+2B50, U+1F600 and U+1F642.
    const Case cases[] = {
        {"\u2B50", true},
        {"\u2B50\uFE0F", false},
        {"\U0001F600", true},
        {"\U0001F600 ", false},
        {"", false},
        {"\U0001F642\u200D\U0001F642", false},
    };
    for (const Case& c : cases) EXPECT_EQ(find_emoji_image(c.emoji) != nullptr, c.found) << c.emoji;
}

TEST(Emoji, RecordsThatDoNotDecodeAreLeftOut) {
    static constexpr uint8_t not_png[] = {'G', 'I', 'F', '8', '9', 'a'};
    // The signature is right, but the data ends after 14 bytes, inside the first chunk's type.
    static constexpr uint8_t truncated[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H'};
    const EmojiRecord bad[] = {{"x", not_png}, {"y", truncated}, {"z", {}}};
    EmojiImageMap none;
    decode_emoji_table(none, bad);
    EXPECT_TRUE(none.empty());

    // Good records stand behind bad ones, so decoding has to carry on after a failure.
    const EmojiRecord mixed[] = {{"x", not_png}, EMOJI_TABLE[0], {"y", truncated}, EMOJI_TABLE[52]};
    EmojiImageMap some;
    decode_emoji_table(some, mixed);
    EXPECT_EQ(some.size(), 2u);
    EXPECT_TRUE(some.contains(EMOJI_TABLE[0].emoji));
    EXPECT_TRUE(some.contains(EMOJI_TABLE[52].emoji));
}

TEST(Emoji, ALaterRecordReplacesAnEarlierOneOfTheSameString) {
    const EmojiRecord twice[] = {{"a", EMOJI_TABLE[0].png}, {"a", EMOJI_TABLE[1].png}};
    EmojiImageMap images;
    decode_emoji_table(images, twice);
    ASSERT_EQ(images.size(), 1u);
    // The key is made up but the picture is real, so the table's own decoded picture serves as the
    // expected value.
    EXPECT_EQ(images.at("a").pixels, find_emoji_image(EMOJI_TABLE[1].emoji)->pixels);
}
