/*
 * Checks how shapes are painted into an RGBA image, down to single pixel values. Most tests fill a
 * small image with one colour, build a shape with make, paint it with render_shape and read pixels
 * back with at. Text and emoji are compared as whole images with a second one, drawn by calling
 * draw_text or overlay_image directly. Pixel (x, y) has its centre at (x + 0.5, y + 0.5), which is
 * why many coordinates end in .5: distances to pixel centres then come out whole.
 */
#include "editor/shapes/flatten.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "editor/shapes/emoji.hpp"
#include "editor/shapes/font.hpp"
#include "image.hpp"
#include "platform/image_codec.hpp"

namespace {

using Rgba = std::array<int, 4>;

constexpr Rgb RED{255, 0, 0};
constexpr Rgb WHITE{255, 255, 255};

RgbaImage filled(uint32_t w, uint32_t h, Rgba colour) {
    RgbaImage image{w, h, {}};
    // Widened before multiplying, so that the product is not computed in 32 bits.
    image.pixels.resize(size_t{w} * h * 4);
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        for (int c = 0; c < 4; ++c) image.pixels[i + c] = static_cast<uint8_t>(colour[c]);
    }
    return image;
}

// Rows are stored one after another with four bytes per pixel: (20, 10) in an image 40 wide starts
// at byte (10 * 40 + 20) * 4 = 1680. There is no range check, so x and y must lie inside the
// image. The channels come back as int, so that a failed comparison prints numbers.
Rgba at(const RgbaImage& image, uint32_t x, uint32_t y) {
    size_t i = (size_t{y} * image.width + x) * 4;
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

// The width is the stroke width for drawn lines, but the tests below also pass the font size of a
// text and the side length of an emoji through it.
Shape make(ShapeKind kind, std::vector<Point> points, float width, Rgb colour = RED, std::string text = {}) {
    Shape shape;
    shape.kind = kind;
    shape.points = std::move(points);
    shape.width = width;
    shape.color = colour;
    shape.text = std::move(text);
    return shape;
}

TEST(BlendPixel, HalfOf255OverBlackRoundsUp) {
    RgbaImage image = filled(1, 1, {0, 0, 0, 7});
    blend_pixel(image, 0, 0, {255, 255, 255}, 0.5f);
    // 255 * 0.5 = 127.5 becomes 128, and the alpha of 7 stays as it was.
    EXPECT_EQ(at(image, 0, 0), (Rgba{128, 128, 128, 7}));
}

TEST(Marker, TintsEachPixelOnceHoweverOftenTheStrokeCrossesItself) {
    RgbaImage image = filled(60, 60, {255, 255, 255, 255});
    // A loop that crosses itself, with points close enough for stamps to overlap heavily.
    std::vector<Point> points;
    for (int i = 0; i <= 80; ++i) {
        // One and a half turns: besides crossing itself at the centre, the path runs over its
        // first half a second time.
        float t = static_cast<float>(i) / 80 * 6.2831855f * 1.5f;
        points.push_back({30 + 15 * std::cos(t), 30 + 15 * std::sin(2 * t)});
    }
    render_shape(image, make(ShapeKind::Marker, points, 12));
    int tinted = 0;
    for (uint32_t y = 0; y < 60; ++y) {
        for (uint32_t x = 0; x < 60; ++x) {
            Rgba p = at(image, x, y);
            if (p == Rgba{255, 255, 255, 255}) continue;
            // A single layer of red at opacity 0.4 on white leaves 255 * 0.6 = 153 in green and
            // blue. A second layer would give 92, so this fails at the first pixel tinted twice.
            ASSERT_EQ(p, (Rgba{255, 153, 153, 255})) << x << ", " << y;
            ++tinted;
        }
    }
    // Without this, a marker that painted nothing would pass the loop above.
    EXPECT_GT(tinted, 200);
    // The crossing point at the centre is tinted, once.
    EXPECT_EQ(at(image, 30, 30), (Rgba{255, 153, 153, 255}));
}

TEST(Marker, TwoMarkersTintTheirCommonPixelsTwice) {
    RgbaImage image = filled(40, 40, {255, 255, 255, 255});
    render_shape(image, make(ShapeKind::Marker, {{5, 20}, {35, 20}}, 10));
    render_shape(image, make(ShapeKind::Marker, {{20, 5}, {20, 35}}, 10));
    // The second shape tints what the first one left: 153 * 0.6 = 91.8, which becomes 92. The two
    // pixels below lie under one marker each and keep 153.
    EXPECT_EQ(at(image, 20, 20), (Rgba{255, 92, 92, 255}));
    EXPECT_EQ(at(image, 8, 20), (Rgba{255, 153, 153, 255}));
    EXPECT_EQ(at(image, 20, 8), (Rgba{255, 153, 153, 255}));
}

TEST(Marker, HasAHardEdgeAndASinglePointIsADisc) {
    RgbaImage image = filled(30, 30, {255, 255, 255, 255});
    render_shape(image, make(ShapeKind::Marker, {{5.5f, 10.5f}, {25.5f, 10.5f}}, 6));
    EXPECT_EQ(at(image, 15, 13), (Rgba{255, 153, 153, 255})); // centre 3 from the line: on the edge
    EXPECT_EQ(at(image, 15, 14), (Rgba{255, 255, 255, 255})); // centre 4 from the line

    // One point is an antialiased disc at the marker's opacity.
    RgbaImage dot = filled(30, 30, {255, 255, 255, 255});
    render_shape(dot, make(ShapeKind::Marker, {{15.5f, 15.5f}}, 10));
    EXPECT_EQ(at(dot, 15, 15), (Rgba{255, 153, 153, 255}));
    EXPECT_EQ(at(dot, 19, 15), (Rgba{255, 153, 153, 255})); // 4 away: full coverage, times 0.4
    // The disc has radius 5, so this pixel centre lies right on its rim. Coverage 0.5 times
    // opacity 0.4 is 0.2, and 255 * 0.8 = 204.
    EXPECT_EQ(at(dot, 20, 15), (Rgba{255, 204, 204, 255})); // 5 away: half of that
    EXPECT_EQ(at(dot, 21, 15), (Rgba{255, 255, 255, 255}));
}

TEST(Marker, OneMaskSpansAllSegmentsOfAShape) {
    RgbaImage shared = filled(30, 30, {255, 255, 255, 255});
    // The mask remembers which pixels have been tinted. The second segment is given the same one
    // and therefore passes over the crossing at (15, 15), which stays at 153.
    MarkerMask mask = full_marker_mask(shared);
    draw_segment(shared, 2, 15.5f, 28, 15.5f, 6, RED, 0.4f, &mask);
    draw_segment(shared, 15.5f, 2, 15.5f, 28, 6, RED, 0.4f, &mask);
    EXPECT_EQ(at(shared, 15, 15), (Rgba{255, 153, 153, 255}));

    RgbaImage separate = filled(30, 30, {255, 255, 255, 255});
    // With a mask of its own, the second segment knows nothing of the first and tints the crossing
    // again, down to 92. This is how two separate marker shapes behave.
    MarkerMask first = full_marker_mask(separate);
    MarkerMask second = full_marker_mask(separate);
    draw_segment(separate, 2, 15.5f, 28, 15.5f, 6, RED, 0.4f, &first);
    draw_segment(separate, 15.5f, 2, 15.5f, 28, 6, RED, 0.4f, &second);
    EXPECT_EQ(at(separate, 15, 15), (Rgba{255, 92, 92, 255}));
}

TEST(Strokes, PenReplacesTheCoreAndAntialiasesOnePixelAround) {
    RgbaImage image = filled(40, 20, {0, 0, 0, 255});
    render_shape(image, make(ShapeKind::Pen, {{5.5f, 10.5f}, {20.5f, 10.5f}, {35.5f, 10.5f}}, 6, WHITE));
    EXPECT_EQ(at(image, 20, 10), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(at(image, 20, 12), (Rgba{255, 255, 255, 255})); // 2 from the stroke, within w / 2 - 0.5
    Rgba rim = at(image, 20, 13);                              // 3 from the stroke: partly covered
    // The middle point of the stroke is at x = 20.5, so both segments end at this column and the
    // rim may be blended more than once. Only a value strictly between black and white is asked
    // for.
    EXPECT_GT(rim[0], 0);
    EXPECT_LT(rim[0], 255);
    EXPECT_EQ(at(image, 20, 14), (Rgba{0, 0, 0, 255})); // 4 from the stroke
    EXPECT_EQ(at(image, 20, 6), (Rgba{0, 0, 0, 255}));
}

TEST(Strokes, AlphaIsNeverChanged) {
    // Alpha 9 is neither 0 nor 255, so a blend that pulled alpha towards either end would show.
    // One opaque and one translucent shape are drawn over it.
    RgbaImage image = filled(20, 20, {0, 0, 0, 9});
    render_shape(image, make(ShapeKind::Line, {{2, 2}, {18, 18}}, 5));
    render_shape(image, make(ShapeKind::Marker, {{2, 18}, {18, 2}}, 5));
    for (size_t i = 3; i < image.pixels.size(); i += 4) ASSERT_EQ(image.pixels[i], 9);
}

TEST(Strokes, ZeroLengthLineIsARoundDot) {
    RgbaImage image = filled(20, 20, {0, 0, 0, 255});
    render_shape(image, make(ShapeKind::Line, {{10.5f, 10.5f}, {10.5f, 10.5f}}, 8, WHITE));
    struct Case {
        uint32_t x, y;
        int value;
    };
    // The radius is 4, so full coverage ends 3.5 from the centre and nothing is painted beyond
    // 4.5. Pixel (12, 12) is 2.83 away and full, (14, 14) is 5.66 away and empty. On the rim, the
    // first stamp gives 128 and the second 128 + 127 / 2 = 191.5, so 192.
    const Case cases[] = {
        {10, 10, 255}, {13, 10, 255}, {12, 12, 255}, {10, 7, 255},
        // 4 away: coverage 0.5 blended twice, once per stamp.
        {14, 10, 192}, {10, 6, 192},
        {15, 10, 0}, {14, 14, 0}, {5, 10, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(at(image, c.x, c.y), (Rgba{c.value, c.value, c.value, 255})) << c.x << ", " << c.y;
    }
}

TEST(Strokes, HairlinesStillDraw) {
    const ShapeKind kinds[] = {ShapeKind::Pen, ShapeKind::Line, ShapeKind::Arrow, ShapeKind::Rect,
                               ShapeKind::Ellipse};
    for (ShapeKind kind : kinds) {
        RgbaImage image = filled(40, 40, {0, 0, 0, 255});
        // The two points are the ends of a diagonal for the pen, line and arrow, and opposite
        // corners for the rectangle and ellipse. The diagonal meets 26 pixel centres, from 5.5 to
        // 30.5, well above the 10 asked for.
        render_shape(image, make(kind, {{5.5f, 5.5f}, {30.5f, 30.5f}}, 0.2f, WHITE));
        int lit = 0;
        for (size_t i = 0; i < image.pixels.size(); i += 4) lit += image.pixels[i] > 0;
        EXPECT_GT(lit, 10) << static_cast<int>(kind);
    }
}

TEST(Strokes, ArrowHeadReachesBackToTheStartOfAShortArrow) {
    RgbaImage line = filled(40, 40, {0, 0, 0, 255});
    RgbaImage arrow = line;
    render_shape(line, make(ShapeKind::Line, {{20, 20}, {28, 20}}, 4, WHITE));
    // From the tip at (28, 20) to either end of the head is 7.06 across and 3.76 up or down, a
    // length of 8, just that of the arrow itself.
    render_shape(arrow, make(ShapeKind::Arrow, {{20, 20}, {28, 20}}, 4, WHITE));
    // The head's ends sit at (20.94, 16.24) and (20.94, 23.76).
    EXPECT_EQ(at(arrow, 20, 16), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(at(arrow, 20, 23), (Rgba{255, 255, 255, 255}));
    // The plain line reaches only 2 to each side of y = 20, and this pixel centre is 3.5 away, so
    // the white in the arrow image comes from its head.
    EXPECT_EQ(at(line, 20, 16), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(at(line, 20, 23), (Rgba{0, 0, 0, 255}));
}

TEST(Strokes, RectHasRoundCornersAndAnEmptyInside) {
    RgbaImage image = filled(40, 30, {0, 0, 0, 255});
    render_shape(image, make(ShapeKind::Rect, {{10, 10}, {30, 20}}, 3, WHITE));
    // With width 3, full coverage reaches 1 from the path and the soft rim ends at 2. The centre
    // of (9, 9) is 0.71 from the corner (10, 10) and is full; the centre of (8, 8) is 2.12 away
    // and gets nothing.
    EXPECT_EQ(at(image, 9, 9), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(at(image, 29, 19), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(at(image, 20, 9), (Rgba{255, 255, 255, 255}));
    // A square corner would cover (8, 8); the round cap leaves it alone.
    EXPECT_EQ(at(image, 8, 8), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(at(image, 31, 21), (Rgba{0, 0, 0, 255}));
    // The centres in this block stay at least 3.5 away from all four sides, beyond the reach of
    // the stroke.
    for (uint32_t y = 13; y <= 16; ++y) {
        for (uint32_t x = 13; x <= 26; ++x) ASSERT_EQ(at(image, x, y), (Rgba{0, 0, 0, 255})) << x << ", " << y;
    }
}

TEST(Strokes, EllipseSegmentCounts) {
    struct Case {
        float rx, ry;
        int32_t expected;
    };
    // The counts agree with 2 * (rx + ry) cut to a whole number, but never below 24: 6.4 and 6.4
    // give 25.6 and so 25, while 5 and 5 give 20 and are raised to 24. The last case would be 4e12
    // and is held at the largest int32_t, so the conversion cannot overflow.
    const Case cases[] = {
        {5, 5, 24}, {200, 150, 700}, {0, 0, 24}, {6, 6, 24}, {6.4f, 6.4f, 25}, {1e12f, 1e12f, 2147483647},
    };
    for (const Case& c : cases) EXPECT_EQ(ellipse_segment_count(c.rx, c.ry), c.expected) << c.rx << " " << c.ry;
}

TEST(Strokes, EllipseOutlineOnly) {
    RgbaImage image = filled(120, 80, {0, 0, 0, 255});
    render_shape(image, make(ShapeKind::Ellipse, {{10, 10}, {110, 70}}, 3, WHITE));
    // The centre of the ellipse, which has radii 50 and 30; it stays black because only the
    // outline is drawn.
    EXPECT_EQ(at(image, 60, 40), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(at(image, 109, 40), (Rgba{255, 255, 255, 255})); // rightmost point (110, 40)
    EXPECT_EQ(at(image, 60, 10), (Rgba{255, 255, 255, 255}));  // top point (60, 10)
    EXPECT_EQ(at(image, 12, 12), (Rgba{0, 0, 0, 255}));        // bounding-box corner
}

TEST(Clipping, ShapesOutsideTheImageChangeNothing) {
    const std::string emoji(EMOJI_TABLE[0].emoji);
    // Every shape stays clear of the 40 by 40 image even with its width added. The emoji, for
    // instance, is 56 wide around -40 and so reaches from -68 to -12. Together the shapes lie
    // beyond all four edges.
    const Shape shapes[] = {
        make(ShapeKind::Pen, {{-50, -50}, {-20, -30}, {-40, -10}}, 6),
        make(ShapeKind::Pen, {{-50, 25}}, 6),
        make(ShapeKind::Line, {{100, 0}, {200, 40}}, 6),
        make(ShapeKind::Arrow, {{-100, 10}, {-20, 10}}, 6),
        make(ShapeKind::Rect, {{-80, -80}, {-10, -5}}, 6),
        make(ShapeKind::Ellipse, {{50, 50}, {150, 100}}, 6),
        make(ShapeKind::Marker, {{-30, 5}, {-30, 35}}, 18),
        make(ShapeKind::Text, {{45, 45}}, 28, RED, "far away"),
        make(ShapeKind::Emoji, {{-40, -40}}, 56, RED, emoji),
    };
    for (const Shape& shape : shapes) {
        // A fresh image for each shape, in a colour that none of them uses, so that a stray pixel
        // is noticed and blamed on the right kind.
        RgbaImage image = filled(40, 40, {10, 20, 30, 255});
        const RgbaImage before = image;
        render_shape(image, shape);
        EXPECT_EQ(image.pixels, before.pixels) << static_cast<int>(shape.kind);
    }
}

TEST(Clipping, StrokesAcrossTheEdgeDrawTheirInsidePart) {
    RgbaImage image = filled(20, 20, {0, 0, 0, 255});
    render_shape(image, make(ShapeKind::Marker, {{-10, 10.5f}, {30, 10.5f}}, 4, WHITE));
    render_shape(image, make(ShapeKind::Pen, {{10.5f, -10}, {10.5f, 30}}, 4, WHITE));
    // White at opacity 0.4 over black is 102. The pen runs near x = 10 only, so the marker's
    // pixels at both edges are not affected by it.
    EXPECT_EQ(at(image, 0, 10), (Rgba{102, 102, 102, 255}));
    EXPECT_EQ(at(image, 19, 10), (Rgba{102, 102, 102, 255}));
    EXPECT_EQ(at(image, 10, 0), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(at(image, 10, 19), (Rgba{255, 255, 255, 255}));
}

TEST(TextShape, DrawsItsWrappedLinesWithDrawText) {
    const float size = 20;
    // Room for four and a half columns: four characters fit and a fifth does not, with half a
    // column to spare for rounding. The second point of the shape carries this width as its
    // distance from the first.
    const float box = char_advance(size) * 4.5f;
    Shape shape = make(ShapeKind::Text, {{3.5f, 2}, {3.5f + box, 2}}, size, RED, "wrap these words");
    RgbaImage image = filled(120, 100, {255, 255, 255, 255});
    render_shape(image, shape);

    RgbaImage expected = filled(120, 100, {255, 255, 255, 255});
    std::string joined;
    for (const std::string& line : text_lines(shape.text, size, box)) {
        if (!joined.empty()) joined += '\n';
        joined += line;
    }
    // Makes sure that the box really caused a line break; otherwise the comparison would say
    // nothing about wrapping.
    ASSERT_NE(joined.find('\n'), std::string::npos);
    // The lines are joined again with line breaks, so a single draw_text call at the first point
    // has to give the same pixels as the shape.
    draw_text(expected, joined, 3.5f, 2, size, RED);
    EXPECT_EQ(image.pixels, expected.pixels);

    // Without a box the text is split at its line breaks only.
    Shape unboxed = make(ShapeKind::Text, {{3.5f, 2}}, size, RED, "wrap these words");
    RgbaImage one_line = filled(120, 100, {255, 255, 255, 255});
    render_shape(one_line, unboxed);
    RgbaImage expected_line = filled(120, 100, {255, 255, 255, 255});
    draw_text(expected_line, "wrap these words", 3.5f, 2, size, RED);
    EXPECT_EQ(one_line.pixels, expected_line.pixels);
}

TEST(TextShape, BoxNarrowerThanAColumnWrapsToOneColumn) {
    const float size = 20;
    // The points are 1 apart, far less than a character at size 20. The wrap still puts one
    // character on each line, so the text neither vanishes nor fails to finish.
    Shape shape = make(ShapeKind::Text, {{2, 2}, {3, 2}}, size, RED, "abc");
    RgbaImage image = filled(40, 100, {255, 255, 255, 255});
    render_shape(image, shape);
    RgbaImage expected = filled(40, 100, {255, 255, 255, 255});
    draw_text(expected, "a\nb\nc", 2, 2, size, RED);
    EXPECT_EQ(image.pixels, expected.pixels);
}

// Hands out a reference to one static string, built from the first table record on the first call.
const std::string& some_emoji() {
    static const std::string emoji(EMOJI_TABLE[0].emoji);
    return emoji;
}

// Starts inside out, so the first pixel added sets all four sides. A box that is still inside out,
// with min above max, means that no pixel was added.
struct Box {
    int64_t min_x = INT64_MAX, min_y = INT64_MAX, max_x = INT64_MIN, max_y = INT64_MIN;
};

// Finds the smallest box around the pixels that differ in any channel, alpha included. Both images
// must have the same size, and the sides returned are inclusive.
Box changed_box(const RgbaImage& a, const RgbaImage& b) {
    Box box;
    for (uint32_t y = 0; y < a.height; ++y) {
        for (uint32_t x = 0; x < a.width; ++x) {
            if (at(a, x, y) == at(b, x, y)) continue;
            box.min_x = std::min<int64_t>(box.min_x, x);
            box.min_y = std::min<int64_t>(box.min_y, y);
            box.max_x = std::max<int64_t>(box.max_x, x);
            box.max_y = std::max<int64_t>(box.max_y, y);
        }
    }
    return box;
}

TEST(EmojiShape, PlacedCentredOnItsPoint) {
    ASSERT_NE(find_emoji_image(some_emoji()), nullptr);
    struct Case {
        Point centre;
        float width;
        uint32_t size;
        int64_t left, top;
    };
    // The side is the width rounded to a whole number but at least 4, so 3 and 3.4 both give 4.
    // The corner is the centre minus half that side, rounded: 100 - 28 = 72, and 10.25 - 10 = 0.25
    // gives 0. The top of -13 puts part of the picture above the image.
    const Case cases[] = {
        {{100, 100}, 56, 56, 72, 72},
        {{100, 100}, 3, 4, 98, 98},
        {{100, 100}, 3.4f, 4, 98, 98},
        {{100, 100}, 56.5f, 57, 72, 72},  // 100 - 28.5 = 71.5 rounds away from zero
        {{10.25f, -3}, 20, 20, 0, -13},
        {{100.5f, 100.5f}, 9, 9, 96, 96}, // 96.0 exactly
    };
    for (const Case& c : cases) {
        std::optional<RgbaImage> picture = emoji_image_scaled(some_emoji(), c.size);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, c.size);
        EXPECT_EQ(picture->height, c.size);

        RgbaImage image = filled(200, 200, {128, 128, 128, 255});
        RgbaImage expected = image;
        render_shape(image, make(ShapeKind::Emoji, {c.centre}, c.width, RED, some_emoji()));
        // Builds the expected image from the scaled picture at the corner given in the table, so
        // the shape has to match in size, place and blending all at once.
        overlay_image(expected, *picture, c.left, c.top);
        EXPECT_EQ(image.pixels, expected.pixels) << c.width;
    }
}

TEST(EmojiShape, Width56CoversOnly72To127) {
    RgbaImage blank = filled(200, 200, {0, 0, 0, 0});
    RgbaImage image = blank;
    render_shape(image, make(ShapeKind::Emoji, {{100, 100}}, 56, RED, some_emoji()));
    Box box = changed_box(blank, image);
    // An untouched image would pass the four checks below, because the sides of an empty box start
    // at the extremes of int64_t.
    ASSERT_LE(box.min_x, box.max_x);
    EXPECT_GE(box.min_x, 72);
    EXPECT_GE(box.min_y, 72);
    // The last column covered is 72 + 56 - 1 = 127.
    EXPECT_LE(box.max_x, 127);
    EXPECT_LE(box.max_y, 127);
}

TEST(EmojiShape, UnknownEmojiLeavesTheImageUnchanged) {
    // No picture means an empty result, and a shape with such a text is passed over without
    // painting a substitute.
    EXPECT_FALSE(emoji_image_scaled("not an emoji", 56));
    RgbaImage image = filled(50, 50, {1, 2, 3, 4});
    const RgbaImage before = image;
    render_shape(image, make(ShapeKind::Emoji, {{25, 25}}, 40, RED, "not an emoji"));
    EXPECT_EQ(image.pixels, before.pixels);
}

TEST(EmojiShape, ScaledPictureIsResizedWithPremultipliedAlpha) {
    const RgbaImage* source = find_emoji_image(some_emoji());
    ASSERT_NE(source, nullptr);
    // A copy, because the lookup hands out a pointer to the shared picture, and a later comparison
    // through that pointer alone could not reveal a change.
    const RgbaImage before = *source;
    // At the picture's own size the resize keeps the pixels, so only the
    // round trip through premultiplied alpha remains.
    std::optional<RgbaImage> same = emoji_image_scaled(some_emoji(), source->width);
    ASSERT_TRUE(same);
    EXPECT_EQ(source->pixels, before.pixels); // the shared picture is never changed
    ASSERT_EQ(same->pixels.size(), source->pixels.size());
    for (size_t i = 0; i < same->pixels.size(); i += 4) {
        const int a = source->pixels[i + 3];
        ASSERT_EQ(same->pixels[i + 3], a);
        for (size_t c = 0; c < 3; ++c) {
            // Repeats the round trip by hand, with its losses: at alpha 51 the factor is 0.2, so
            // 201 becomes 40.2, is stored as 40 and comes back as 200. At alpha 0 there is nothing
            // to divide by, and the colour stays at the 0 it was multiplied to.
            const float f = static_cast<float>(a) / 255.0f;
            const int premultiplied = static_cast<int>(std::round(source->pixels[i + c] * f));
            const int back = a == 0 ? premultiplied
                                    : std::min(255, static_cast<int>(std::round(premultiplied / f)));
            ASSERT_EQ(same->pixels[i + c], back) << i;
        }
    }
}

} // namespace
