#include "icon/icon.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using Rgba = std::array<int, 4>;

Rgba pixel(const std::vector<uint8_t>& pixels, uint32_t n, uint32_t x, uint32_t y) {
    size_t i = (size_t{y} * n + x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

struct Sample {
    uint32_t x, y;
    Rgba expected;
};

TEST(Icon, PixelsAt64WithoutBadge) {
    const Sample samples[] = {
        {0, 0, {45, 211, 191, 0}},       // outside the square, gradient kept
        {32, 2, {46, 206, 192, 255}},    // top edge
        {5, 6, {48, 198, 195, 87}},      // partly covered corner
        {20, 20, {56, 167, 203, 255}},   // between bracket and ring
        {13, 13, {255, 255, 255, 255}},  // bracket corner
        {32, 24, {255, 255, 255, 255}},  // ring
        {32, 32, {255, 255, 255, 255}},  // dot
        {32, 63, {79, 71, 229, 0}},      // below the square
    };
    std::vector<uint8_t> pixels = render_icon(64, 0);
    ASSERT_EQ(pixels.size(), 64u * 64 * 4);
    for (const Sample& s : samples) {
        EXPECT_EQ(pixel(pixels, 64, s.x, s.y), s.expected) << s.x << ", " << s.y;
    }
}

TEST(Icon, BadgeDiscAndRimAt32) {
    const std::vector<uint8_t> base = render_icon(32, 0);
    const std::vector<uint8_t> badged = render_icon(32, 3);
    ASSERT_EQ(badged.size(), 32u * 32 * 4);
    const Sample samples[] = {
        {13, 21, {24, 24, 40, 255}},     // inside the disc, clear of the digit
        {12, 21, {140, 140, 148, 255}},  // inner coverage one half, halves rounded up
        {31, 21, {255, 255, 255, 255}},  // rim beyond the square becomes opaque
    };
    EXPECT_EQ(pixel(base, 32, 31, 21)[3], 0);
    for (const Sample& s : samples) {
        EXPECT_EQ(pixel(badged, 32, s.x, s.y), s.expected) << s.x << ", " << s.y;
    }
    // Beyond the rim the base pass stays.
    EXPECT_EQ(pixel(badged, 32, 31, 31), pixel(base, 32, 31, 31));
}

TEST(Icon, BufferSizeAndSameBytesEachTime) {
    for (uint32_t n : {0u, 1u, 16u, 17u, 32u, 100u, 256u}) {
        for (uint32_t badge : {0u, 7u, 42u}) {
            std::vector<uint8_t> first = render_icon(n, badge);
            EXPECT_EQ(first.size(), size_t{n} * n * 4) << n << " " << badge;
            EXPECT_EQ(render_icon(n, badge), first) << n << " " << badge;
        }
    }
}

TEST(Icon, NoBadgeLeavesTheLowerRightCornerToTheBasePass) {
    std::vector<uint8_t> pixels = render_icon(64, 0);
    // Where the badge disc would be: the gradient and glyph only, no dark fill.
    Rgba p = pixel(pixels, 64, 50, 50);
    EXPECT_GT(p[0], 24);
    EXPECT_GT(p[1], 24);
    // And the corner beyond the square stays transparent.
    EXPECT_EQ(pixel(pixels, 64, 63, 56)[3], 0);
}

// Pixels of the badge number: inside the disc and brighter than its fill.
struct Ink {
    float min_x = 1e9f, min_y = 1e9f, max_x = -1e9f, max_y = -1e9f;
    int count = 0;
};

Ink badge_ink(uint32_t n, uint32_t badge) {
    std::vector<uint8_t> pixels = render_icon(n, badge);
    const float s = static_cast<float>(n) / 64;
    const float c = 43 * s;
    Ink ink;
    for (uint32_t y = 0; y < n; ++y) {
        for (uint32_t x = 0; x < n; ++x) {
            float d = std::hypot(x + 0.5f - c, y + 0.5f - c) / s;
            if (d > 17) continue;
            if (pixel(pixels, n, x, y)[0] <= 24) continue;
            ink.min_x = std::min(ink.min_x, static_cast<float>(x));
            ink.max_x = std::max(ink.max_x, static_cast<float>(x + 1));
            ink.min_y = std::min(ink.min_y, static_cast<float>(y));
            ink.max_y = std::max(ink.max_y, static_cast<float>(y + 1));
            ++ink.count;
        }
    }
    return ink;
}

TEST(Icon, BadgeNumberIsCentredAndShrinksFromTwoDigits) {
    const uint32_t n = 256;
    const float c = 43 * static_cast<float>(n) / 64;
    for (uint32_t badge : {3u, 9u, 10u, 42u, 123u}) {
        Ink ink = badge_ink(n, badge);
        ASSERT_GT(ink.count, 0) << badge;
        EXPECT_NEAR((ink.min_x + ink.max_x) / 2, c, 0.03f * n) << badge;
        EXPECT_NEAR((ink.min_y + ink.max_y) / 2, c, 0.05f * n) << badge;
    }
    // Digits are drawn at 34 units below 10 and at 24 from 10 on.
    float nine = badge_ink(n, 9).max_y - badge_ink(n, 9).min_y;
    float ten = badge_ink(n, 10).max_y - badge_ink(n, 10).min_y;
    EXPECT_NEAR(nine / ten, 34.0f / 24.0f, 0.12f);
}

} // namespace
