#include "icon/icon.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "editor/shapes/font.hpp"
#include "image.hpp"
#include "numeric.hpp"

// Everything is laid out on a 64 x 64 design canvas and told by signed
// distances (negative inside), so the icon is sharp at any size.
namespace {

struct Vec {
    float x;
    float y;
};

constexpr Vec CENTRE{32.0f, 32.0f};
constexpr float BACKGROUND_HALF = 30.0f;
constexpr float BACKGROUND_RADIUS = 14.0f;
constexpr float DOT_RADIUS = 2.6f;
constexpr float RING_RADIUS = 7.0f;
constexpr float RING_HALF_THICKNESS = 1.6f;
constexpr float BAR_OFFSET_ALONG = 12.75f;
constexpr float BAR_OFFSET_ACROSS = 17.0f;
constexpr Vec BAR_HALF{6.5f, 2.25f};
constexpr float BAR_RADIUS = 1.2f;
constexpr int BRACKET_CORNERS[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};

constexpr float BADGE_CENTRE = 43.0f;
constexpr float BADGE_RADIUS = 18.0f;
constexpr float BADGE_RIM_RADIUS = 21.0f;
constexpr Rgb BADGE_FILL{24, 24, 40};
constexpr Rgb BADGE_TEXT{255, 255, 255};

// The hypotenuse as glibc's hypotf computes it (in double precision), inlined.
float length(float x, float y) {
    const double dx = x;
    const double dy = y;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

struct BoxOffsets {
    float qx;
    float qy;
};

BoxOffsets box_offsets(Vec p, Vec centre, Vec half, float radius) {
    return {std::fabs(p.x - centre.x) - half.x + radius, std::fabs(p.y - centre.y) - half.y + radius};
}

float box_distance(BoxOffsets q, float radius) {
    return length(std::max(q.qx, 0.0f), std::max(q.qy, 0.0f)) + std::min(std::max(q.qx, q.qy), 0.0f) - radius;
}

float rounded_box(Vec p, Vec centre, Vec half, float radius) {
    return box_distance(box_offsets(p, centre, half, radius), radius);
}

// The smallest glyph distance, exact wherever it can change the pixel. A bar
// is skipped when a bound shows it can lower neither the running minimum nor
// a coverage that is already 0 (its distance is at least max(q) - r).
float glyph_distance(Vec p, float s) {
    const float from_centre = length(p.x - CENTRE.x, p.y - CENTRE.y);
    const float ring = std::fabs(from_centre - RING_RADIUS) - RING_HALF_THICKNESS;
    const float dot = from_centre - DOT_RADIUS;
    float nearest = std::min(ring, dot);
    auto take = [&](Vec centre, Vec half) {
        const BoxOffsets q = box_offsets(p, centre, half, BAR_RADIUS);
        const float bound = std::max(q.qx, q.qy) - BAR_RADIUS;
        if (bound >= nearest || 0.5f - bound * s <= 0.0f) return;
        nearest = std::min(nearest, box_distance(q, BAR_RADIUS));
    };
    for (const auto& corner : BRACKET_CORNERS) {
        const float u = static_cast<float>(corner[0]);
        const float v = static_cast<float>(corner[1]);
        take(Vec{CENTRE.x + BAR_OFFSET_ALONG * u, CENTRE.y + BAR_OFFSET_ACROSS * v}, BAR_HALF);
        take(Vec{CENTRE.x + BAR_OFFSET_ACROSS * u, CENTRE.y + BAR_OFFSET_ALONG * v}, Vec{BAR_HALF.y, BAR_HALF.x});
    }
    return nearest;
}

void badge_pass(std::vector<uint8_t>& pixels, uint32_t n, float s, uint32_t badge) {
    RgbaImage image{n, n, std::move(pixels)};
    const float c = BADGE_CENTRE * s;
    for (uint32_t y = 0; y < n; ++y) {
        for (uint32_t x = 0; x < n; ++x) {
            const float d = length(static_cast<float>(x) + 0.5f - c, static_cast<float>(y) + 0.5f - c) / s;
            // The ramps are one design unit wide here, not one pixel.
            const float inner = std::clamp(0.5f - (d - BADGE_RADIUS), 0.0f, 1.0f);
            const float outer = std::clamp(0.5f - (d - BADGE_RIM_RADIUS), 0.0f, 1.0f);
            if (!(outer > 0.0f)) continue;
            uint8_t* px = &image.pixels[(size_t{y} * n + x) * 4];
            for (int ch = 0; ch < 3; ++ch) {
                const float fill = static_cast<float>(BADGE_FILL[ch]) * inner + 255.0f * (1.0f - inner);
                px[ch] = round_to_byte(static_cast<float>(px[ch]) * (1.0f - outer) + fill * outer);
            }
            px[3] = std::max(px[3], round_to_byte(255.0f * outer));
        }
    }
    const std::string text = std::to_string(badge);
    const float size = (badge < 10 ? 34.0f : 24.0f) * s;
    const TextSize measured = measure_text(text, size);
    draw_text(image, text, c - measured.width / 2.0f, c - measured.height / 2.0f + 0.04f * size, size, BADGE_TEXT);
    pixels = std::move(image.pixels);
}

} // namespace

std::vector<uint8_t> render_icon(uint32_t size, uint32_t badge) {
    const uint32_t n = size;
    const float s = static_cast<float>(n) * 0.015625f;
    // Coverage of a distance in design units: a ramp one pixel wide.
    auto coverage = [s](float d) { return std::clamp(0.5f - d * s, 0.0f, 1.0f); };

    std::vector<uint8_t> pixels;
    pixels.reserve(size_t{n} * n * 4);
    for (uint32_t y = 0; y < n; ++y) {
        for (uint32_t x = 0; x < n; ++x) {
            const Vec p{(static_cast<float>(x) + 0.5f) / s, (static_cast<float>(y) + 0.5f) / s};
            const float background = rounded_box(p, CENTRE, Vec{BACKGROUND_HALF, BACKGROUND_HALF}, BACKGROUND_RADIUS);
            // Teal at the top to violet at the bottom.
            const float t = std::min(1.0f, p.y / 64.0f);
            const float base[3] = {45.0f + 34.0f * t, 212.0f - 142.0f * t, 191.0f + 38.0f * t};
            const float glyph = coverage(glyph_distance(p, s));
            for (float b : base) pixels.push_back(round_to_byte(b + (255.0f - b) * glyph));
            pixels.push_back(round_to_byte(255.0f * coverage(background)));
        }
    }
    if (badge != 0) badge_pass(pixels, n, s, badge);
    return pixels;
}
