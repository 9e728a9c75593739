/*
 * Draws shapes straight into the pixels of an RgbaImage. render_shape dispatches on the kind:
 * strokes, rectangles and ellipses are broken into draw_segment calls, each a row of overlapping
 * discs, while text goes to draw_text and emoji are scaled and overlaid. Opaque discs may overlap
 * freely, but the translucent Marker needs a MarkerMask shared by its segments, so that a pixel is
 * tinted once only. Pixel centres lie at half coordinates, and pixel ranges are clipped to the
 * image before any access, so a stroke may run off it.
 */
#include "editor/shapes/flatten.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "editor/shapes/emoji.hpp"
#include "editor/shapes/font.hpp"
#include "numeric.hpp"
#include "platform/image_codec.hpp"

namespace {

constexpr float MARKER_OPACITY = 0.4f;
constexpr float FULL_TURN = 6.2831855f;

float length(float x, float y) { return std::sqrt(x * x + y * y); }

struct Span {
    int64_t first = 0;
    int64_t last = -1; // inclusive; empty when last < first
};

// [lo, hi] cut down to [0, size - 1].
Span clip(int64_t lo, int64_t hi, int64_t size) {
    // With size 10, [-3, 12] becomes [0, 9], and [12, 15] becomes [12, 9], which is empty and
    // makes the loops run zero times.
    return Span{std::max<int64_t>(lo, 0), std::min<int64_t>(hi, size - 1)};
}

// floor and ceil without a library call, for the pixel ranges of stamps;
// values far beyond any image fall back to the saturating conversion.
[[gnu::always_inline]] inline int64_t floor_to_int(float v) {
    // The negated test also sends NaN this way; casting NaN or a value beyond int64_t directly
    // would be undefined.
    if (!(std::fabs(v) < 1e15f)) return saturate_cast<int64_t>(std::floor(v));
    int64_t t = static_cast<int64_t>(v);
    // The cast truncates towards zero: -2.3 gives -2, which is above the value, so the result is
    // -3.
    return static_cast<float>(t) > v ? t - 1 : t;
}

[[gnu::always_inline]] inline int64_t ceil_to_int(float v) {
    if (!(std::fabs(v) < 1e15f)) return saturate_cast<int64_t>(std::ceil(v));
    int64_t t = static_cast<int64_t>(v);
    return static_cast<float>(t) < v ? t + 1 : t;
}

// The columns of a row whose pixel centres may lie within `reach` of (cx, cy),
// `dy` being the row centre's offset from cy. A little wider than exact, so
// that only the precise distance test decides; it just skips the far corners.
Span reachable_columns(float cx, float dy, float reach, Span window) {
    constexpr float slack = 0.05f;
    const float r = reach + slack;
    const float d = std::fabs(dy);
    // A row out of reach gets the empty span, as does a NaN offset; past this point the root's
    // argument is not negative.
    if (!(d <= r)) return Span{};
    // For cx = 10, dy = 0 and reach 3, half is 3.1 and the span is 6 to 13, while the centres
    // truly within reach are those of 7 to 12. The 0.5 below turns a centre position into a column
    // index.
    const float half = std::sqrt(r * r - d * d) + slack;
    return Span{std::max<int64_t>(window.first, floor_to_int(cx - half - 0.5f)),
                std::min<int64_t>(window.last, ceil_to_int(cx + half - 0.5f))};
}

// The window of the target that strokes of half width `radius` through
// `points` can reach; the Marker's mask covers only that much.
MarkerMask bounded_marker_mask(const RgbaImage& target, const std::vector<Point>& points, float radius) {
    // `points` must not be empty, as front() is read at once; render_stroke calls this with two
    // points or more.
    float min_x = points.front().x, max_x = min_x;
    float min_y = points.front().y, max_y = min_y;
    for (const Point& p : points) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    // The extra pixel leaves room for rounding in the stamp positions, since stamp_masked drops
    // whatever falls outside the mask.
    float margin = std::max(radius, 0.0f) + 1.0f;
    Span cols = clip(floor_to_int(min_x - margin), ceil_to_int(max_x + margin), target.width);
    Span rows = clip(floor_to_int(min_y - margin), ceil_to_int(max_y + margin), target.height);
    MarkerMask mask;
    // A path wholly off the image returns before any bytes are allocated.
    if (cols.last < cols.first || rows.last < rows.first) return mask;
    mask.left = static_cast<int32_t>(cols.first);
    mask.top = static_cast<int32_t>(rows.first);
    mask.width = static_cast<uint32_t>(cols.last - cols.first + 1);
    mask.height = static_cast<uint32_t>(rows.last - rows.first + 1);
    // One byte per pixel, 0 meaning not tinted yet. size_t keeps the product from overflowing 32
    // bits.
    mask.bytes.assign(size_t{mask.width} * mask.height, 0);
    return mask;
}

// The table is made by blend_pixel itself, one pixel per old value, so a
// lookup gives exactly what blending the pixel would.
void prepare_tint(MarkerMask& mask, Rgb colour, float opacity) {
    // draw_segment calls this for each segment, so the table is rebuilt only when the colour or
    // the opacity changes.
    if (mask.tint_ready && mask.tint_colour == colour && mask.tint_opacity == opacity) return;
    RgbaImage ramp{256, 1, std::vector<uint8_t>(256 * 4)};
    for (uint32_t i = 0; i < 256; ++i) {
        // Pixel i of the ramp holds the value i in its channels, so after blending it shows what
        // an old value i turns into. This holds only while blend_pixel works out each colour
        // channel from that channel's own old value.
        for (int c = 0; c < 4; ++c) ramp.pixels[i * 4 + c] = static_cast<uint8_t>(i);
        blend_pixel(ramp, static_cast<int32_t>(i), 0, colour, opacity);
        for (int c = 0; c < 3; ++c) mask.tint[c][i] = ramp.pixels[i * 4 + c];
    }
    mask.tint_ready = true;
    mask.tint_colour = colour;
    mask.tint_opacity = opacity;
}

// One hard-edged stamp of a Marker: each pixel is tinted the first time only.
void stamp_masked(RgbaImage& target, float cx, float cy, float r, MarkerMask& mask) {
    Span rows = clip(floor_to_int(cy - r), ceil_to_int(cy + r), target.height);
    Span cols = clip(floor_to_int(cx - r), ceil_to_int(cx + r), target.width);
    // The mask may cover only a window of the image, so the range is cut to it as well. For a mask
    // of zero height the last row is top - 1, below the first, and nothing is drawn; the 64-bit
    // sum keeps that -1 from wrapping.
    rows.first = std::max<int64_t>(rows.first, mask.top);
    rows.last = std::min<int64_t>(rows.last, int64_t{mask.top} + mask.height - 1);
    cols.first = std::max<int64_t>(cols.first, mask.left);
    cols.last = std::min<int64_t>(cols.last, int64_t{mask.left} + mask.width - 1);
    for (int64_t y = rows.first; y <= rows.last; ++y) {
        // Points at the mask's own first column, so image columns need mask.left taken off below.
        uint8_t* row = &mask.bytes[static_cast<size_t>(y - mask.top) * mask.width];
        const float dy = static_cast<float>(y) + 0.5f - cy;
        const Span span = reachable_columns(cx, dy, r, cols);
        for (int64_t x = span.first; x <= span.last; ++x) {
            uint8_t& seen = row[x - mask.left];
            if (seen != 0) continue;
            float dist = length(static_cast<float>(x) + 0.5f - cx, dy);
            if (!(dist <= r)) continue;
            seen = 1;
            uint8_t* px = &target.pixels[(static_cast<size_t>(y) * target.width + static_cast<size_t>(x)) * 4];
            // The table must have been filled by prepare_tint beforehand. Alpha is left as it is.
            for (int c = 0; c < 3; ++c) px[c] = mask.tint[c][px[c]];
        }
    }
}

// Makes the line breaks explicit for draw_text: '\n' stands between lines and not after the last.
// points[1] is read only when has_box_width says the shape has a box; otherwise text_lines gets no
// width.
std::string joined_text_lines(const Shape& shape) {
    std::optional<float> box;
    if (has_box_width(shape)) box = shape.points[1].x - shape.points[0].x;
    std::vector<std::string> lines = text_lines(shape.text, shape.width, box);
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += lines[i];
    }
    return joined;
}

void render_stroke(RgbaImage& target, const Shape& shape) {
    const bool marker = shape.kind == ShapeKind::Marker;
    const float opacity = marker ? MARKER_OPACITY : 1.0f;
    const float w = shape.width;
    std::vector<Point> points;
    if (shape.kind == ShapeKind::Pen || marker) {
        points = shape.points;
    } else {
        // Line and Arrow use just the two ends, whatever lies between. A single stored point is
        // taken twice, giving a segment of zero length that draw_segment draws as a dot.
        points = {shape.points.front(), shape.points.back()};
    }
    if (points.empty()) return;
    if (points.size() == 1) {
        draw_disc(target, points[0].x, points[0].y, w * 0.5f, shape.color, opacity);
        return;
    }
    MarkerMask mask;
    // One mask serves the whole stroke; a fresh one per segment would tint the joints and
    // self-crossings twice.
    if (marker) mask = bounded_marker_mask(target, points, w * 0.5f);
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        draw_segment(target, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, w, shape.color, opacity,
                     marker ? &mask : nullptr);
    }
    if (shape.kind == ShapeKind::Arrow) {
        // points holds exactly two entries here, so points[1] is the tip from which both sides of
        // the head start.
        const Point b = points[1];
        auto [h1, h2] = arrow_head(points[0], b, w);
        draw_segment(target, b.x, b.y, h1.x, h1.y, w, shape.color, 1.0f, nullptr);
        draw_segment(target, b.x, b.y, h2.x, h2.y, w, shape.color, 1.0f, nullptr);
    }
}

// Any two opposite corners will do. Neighbouring sides end on the same corner, where their discs
// leave it rounded by half the width.
void render_rect(RgbaImage& target, const Shape& shape) {
    const Point a = shape.points.front();
    const Point b = shape.points.back();
    const float w = shape.width;
    draw_segment(target, a.x, a.y, b.x, a.y, w, shape.color, 1.0f, nullptr);
    draw_segment(target, b.x, a.y, b.x, b.y, w, shape.color, 1.0f, nullptr);
    draw_segment(target, b.x, b.y, a.x, b.y, w, shape.color, 1.0f, nullptr);
    draw_segment(target, a.x, b.y, a.x, a.y, w, shape.color, 1.0f, nullptr);
}

void render_ellipse(RgbaImage& target, const Shape& shape) {
    const Point a = shape.points.front();
    const Point b = shape.points.back();
    // fabs lets the two corners come in any order. If they coincide, the segments all fall on one
    // point and leave a dot.
    const float rx = std::fabs(b.x - a.x) * 0.5f;
    const float ry = std::fabs(b.y - a.y) * 0.5f;
    const float cx = (a.x + b.x) * 0.5f;
    const float cy = (a.y + b.y) * 0.5f;
    const int32_t n = ellipse_segment_count(rx, ry);
    const float nf = static_cast<float>(n);
    for (int32_t i = 0; i < n; ++i) {
        float t0 = static_cast<float>(i) / nf * FULL_TURN;
        // The end of one segment and the start of the next come from the same expression, so they
        // meet without a gap, and the last t1 is exactly FULL_TURN.
        float t1 = static_cast<float>(i + 1) / nf * FULL_TURN;
        draw_segment(target, cx + rx * std::cos(t0), cy + ry * std::sin(t0), cx + rx * std::cos(t1),
                     cy + ry * std::sin(t1), shape.width, shape.color, 1.0f, nullptr);
    }
}

void render_emoji(RgbaImage& target, const Shape& shape) {
    // The shape's width is the picture's side in pixels, at least 4.
    const uint32_t size = std::max(saturate_cast<uint32_t>(round_half_away(shape.width)), uint32_t{4});
    std::optional<RgbaImage> picture = emoji_image_scaled(shape.text, size);
    if (!picture) return;
    const Point a = shape.points.front();
    const float half = static_cast<float>(size) * 0.5f;
    // The shape's point is the picture's centre: with a.x = 100 and size 32 the left edge is at
    // 84. It may be negative, hence the signed type.
    overlay_image(target, *picture, saturate_cast<int64_t>(round_half_away(a.x - half)),
                  saturate_cast<int64_t>(round_half_away(a.y - half)));
}

} // namespace

// Covers the whole image at one byte per pixel, 12 million for 4000 x 3000. Pixels marked in it
// stay untinted by later stamps, so a new stroke that should darken earlier ones needs a new mask.
MarkerMask full_marker_mask(const RgbaImage& target) {
    MarkerMask mask;
    mask.width = target.width;
    mask.height = target.height;
    mask.bytes.assign(size_t{target.width} * target.height, 0);
    return mask;
}

void render_shape(RgbaImage& target, const Shape& shape) {
    // The helpers call front() and back() unchecked and depend on this test.
    if (shape.points.empty()) return;
    switch (shape.kind) {
    case ShapeKind::Pen:
    case ShapeKind::Line:
    case ShapeKind::Arrow:
    case ShapeKind::Marker:
        render_stroke(target, shape);
        break;
    case ShapeKind::Rect:
        render_rect(target, shape);
        break;
    case ShapeKind::Ellipse:
        render_ellipse(target, shape);
        break;
    case ShapeKind::Text:
        draw_text(target, joined_text_lines(shape), shape.points.front().x, shape.points.front().y, shape.width,
                  shape.color);
        break;
    case ShapeKind::Emoji:
        render_emoji(target, shape);
        break;
    }
}

// Stamps discs from end to end, both ends included, a quarter of the width apart but no closer
// than about half a pixel. Width 8 over a length of 20 gives step 2, n = 10 and 11 discs. Without
// a mask an opacity below 1 builds up where the discs overlap.
void draw_segment(RgbaImage& target, float x0, float y0, float x1, float y1, float width, Rgb colour, float opacity,
                  MarkerMask* mask) {
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    const float len = length(dx, dy);
    const float step = std::max(0.25f * width, 0.5f);
    // At least 1, or a segment of zero length would divide 0 by 0 below.
    const int32_t n = std::max(saturate_cast<int32_t>(std::ceil(len / step)), int32_t{1});
    const float r = width * 0.5f;
    const float nf = static_cast<float>(n);
    if (mask) prepare_tint(*mask, colour, opacity);
    // 64-bit counter: n itself may be the largest 32-bit value.
    for (int64_t i = 0; i <= n; ++i) {
        float t = static_cast<float>(i) / nf;
        float cx = x0 + dx * t;
        float cy = y0 + dy * t;
        if (mask) {
            stamp_masked(target, cx, cy, r, *mask);
        } else {
            draw_disc(target, cx, cy, r, colour, opacity);
        }
    }
}

void draw_disc(RgbaImage& target, float cx, float cy, float radius, Rgb colour, float opacity) {
    // Thin strokes are drawn as if one pixel wide, so they do not fade away.
    const float r = std::max(radius, 0.5f);
    // Bounds beyond the 32-bit range clip the same as saturated ones would.
    const Span rows = clip(floor_to_int(cy - r - 1.0f), ceil_to_int(cy + r + 1.0f), target.height);
    const Span cols = clip(floor_to_int(cx - r - 1.0f), ceil_to_int(cx + r + 1.0f), target.width);
    for (int64_t y = rows.first; y <= rows.last; ++y) {
        const float dy = static_cast<float>(y) + 0.5f - cy;
        // The half pixel added to r is the outer end of the soft edge computed below.
        const Span span = reachable_columns(cx, dy, r + 0.5f, cols);
        if (span.last < span.first) continue;
        uint8_t* row = &target.pixels[static_cast<size_t>(y) * target.width * 4];
        for (int64_t x = span.first; x <= span.last; ++x) {
            uint8_t* px = row + static_cast<size_t>(x) * 4;
            // A pixel that already has the colour keeps it: full coverage
            // writes the same bytes, and blending a colour over itself stays
            // (the float error is far below a half). This spares the inside
            // of a stroke its many overlapping stamps.
            if (px[0] == colour[0] && px[1] == colour[1] && px[2] == colour[2]) continue;
            const float dist = length(static_cast<float>(x) + 0.5f - cx, dy);
            // The edge fades over one pixel: for r = 4 the coverage is 1 up to a distance of 3.5,
            // 0.5 at 4 and 0 from 4.5 on. Opacity is applied after the clamp, so it caps the
            // result.
            const float coverage = std::clamp(r + 0.5f - dist, 0.0f, 1.0f) * opacity;
            if (!(coverage > 0.0f)) continue;
            if (coverage == 1.0f) {
                // Full coverage takes the colour as it is, as blending would.
                px[0] = colour[0];
                px[1] = colour[1];
                px[2] = colour[2];
                continue;
            }
            blend_pixel(target, static_cast<int32_t>(x), static_cast<int32_t>(y), colour, coverage);
        }
    }
}

// Keeps the segments short: a circle of radius 50 gets 200 of them, each about 1.6 pixels long.
// The floor of 24 keeps small ellipses round.
int32_t ellipse_segment_count(float rx, float ry) {
    return saturate_cast<int32_t>(std::max(2.0f * (rx + ry), 24.0f));
}

std::optional<RgbaImage> emoji_image_scaled(std::string_view emoji, uint32_t size) {
    const RgbaImage* source = find_emoji_image(emoji);
    if (!source) return std::nullopt;
    // A copy, because the decoded picture is shared by the whole process and is altered below.
    RgbaImage picture = *source;
    for (size_t i = 0; i + 3 < picture.pixels.size(); i += 4) {
        const float alpha = static_cast<float>(picture.pixels[i + 3]) / 255.0f;
        for (size_t c = 0; c < 3; ++c) {
            // Colours are weighted by alpha before resizing, or the hidden colours of transparent
            // pixels would bleed into the edges. A channel of 200 at alpha 51 becomes 40, and the
            // division afterwards brings it back to 200.
            picture.pixels[i + c] = round_to_byte(static_cast<float>(picture.pixels[i + c]) * alpha);
        }
    }
    RgbaImage scaled = resize_lanczos3(picture, size, size);
    for (size_t i = 0; i + 3 < scaled.pixels.size(); i += 4) {
        // Fully transparent pixels have no colour to restore, and dividing by their alpha would be
        // a division by zero.
        if (scaled.pixels[i + 3] == 0) continue;
        const float alpha = static_cast<float>(scaled.pixels[i + 3]) / 255.0f;
        for (size_t c = 0; c < 3; ++c) {
            // Lanczos can overshoot and leave a channel above its alpha, so the quotient may pass
            // 255; this relies on round_to_byte to bring it into range.
            scaled.pixels[i + c] = round_to_byte(static_cast<float>(scaled.pixels[i + c]) / alpha);
        }
    }
    return scaled;
}
