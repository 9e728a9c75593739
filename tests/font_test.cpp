/*
 * Checks the built-in monospace face and the text functions built on it, from glyph lookup and
 * column widths through wrapping and measuring down to drawing and rasterising. The expected
 * widths rest on one conversion: font units times size / 2384, where 2384 is the ascender 1901
 * plus the descender's depth 483. The drawing tests paint on a white image and look for pixels
 * that are no longer white, or compare two drawings byte for byte. The tests share the face
 * through BUILTIN_FONT and keep no other state between them, so their order does not matter to the
 * expected values.
 */
#include "editor/shapes/font.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace {

// The count is computed in size_t because w * h in uint32_t could wrap for a large image. Pixels
// are four bytes in the order red, green, blue, alpha, row after row, which pixel() relies on.
RgbaImage filled(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    RgbaImage image{w, h, {}};
    for (size_t i = 0; i < size_t{w} * h; ++i) image.pixels.insert(image.pixels.end(), {r, g, b, a});
    return image;
}

// Points at the four bytes of one pixel without a range check, so callers keep x and y inside the
// image. The pointer goes stale if the pixel vector is resized.
const uint8_t* pixel(const RgbaImage& image, uint32_t x, uint32_t y) {
    return &image.pixels[(size_t{y} * image.width + x) * 4];
}

// Works for images filled with white: a pixel counts as touched once any colour channel has left
// 255. Alpha is left out, so a fill with alpha 77 reads as untouched too.
bool touched(const RgbaImage& image, uint32_t x, uint32_t y) {
    const uint8_t* p = pixel(image, x, y);
    return p[0] != 255 || p[1] != 255 || p[2] != 255;
}

} // namespace

TEST(Font, FontDataIsTheHackRegularFile) {
    EXPECT_EQ(builtin_font_data().size(), 309408u);
    const FontFace& font = *BUILTIN_FONT;
    EXPECT_EQ(font.metrics.ascender, 1901);
    EXPECT_EQ(font.metrics.descender, -483);
    EXPECT_EQ(font.metrics.line_gap, 0);
    EXPECT_EQ(font.charmaps.size(), 2u);
    // Glyph numbers index both advances and outlines, so 56 found here is the index used for the
    // advance below.
    EXPECT_EQ(glyph_for(U'M'), 56);
    EXPECT_EQ(font.advances.at(56), 1233);
}

TEST(Font, UnmappedCharactersUseGlyphZero) {
    const FontFace& font = *BUILTIN_FONT;
    EXPECT_EQ(glyph_for(U'\t'), 0);
    EXPECT_EQ(glyph_for(U'\U0001F600'), 0);
    // Glyph 0 has an outline of its own, so an unmapped character is drawn as a visible shape. An
    // outline without a value means there is nothing to draw, as for the space, while the advance
    // still counts.
    ASSERT_TRUE(font.outlines.at(0).has_value());
    EXPECT_EQ(font.advances.at(0), 1233);
    // The carriage return maps to an empty glyph that still takes a column.
    uint16_t cr = glyph_for(U'\r');
    EXPECT_NE(cr, 0);
    EXPECT_EQ(font.advances.at(cr), 1233);
    EXPECT_FALSE(font.outlines.at(cr).has_value());
    EXPECT_FALSE(font.outlines.at(glyph_for(U' ')).has_value());
}

TEST(Font, Metrics) {
    // 1233 units * 28 / 2384 = 14.4815, the column width that the wrapping and measuring tests
    // build on.
    EXPECT_NEAR(char_advance(28), 14.4815f, 1e-4);
    EXPECT_EQ(char_advance(0), 0.0f);
    EXPECT_EQ(line_height(28), 28.0f);
    const FontFace& font = *BUILTIN_FONT;
    EXPECT_NEAR(static_cast<float>(font.metrics.ascender) * (28.0f / 2384.0f), 22.3272f, 1e-4);
}

TEST(Font, FirstUseFromSeveralThreadsAtOnce) {
    // The vector gets its full size before the threads start. Each thread writes its own element
    // and the vector is not resized, so no lock is needed; the joins come before the results are
    // read.
    std::vector<float> results(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i) threads.emplace_back([&results, i] { results[i] = char_advance(28); });
    for (std::thread& t : threads) t.join();
    for (float r : results) EXPECT_EQ(r, results[0]);
}

TEST(Font, WrapColumns) {
    float col = char_advance(28);
    struct Case {
        float box;
        float size;
        size_t expected;
    };
    // One column is about 14.48 wide at size 28. Rounding just under three columns still gives 3,
    // but 0.05 less is about 2.997 columns and gives 2, so the tolerance is far smaller than a
    // visible gap. Boxes that are too narrow, negative or NaN give 1, which keeps wrapping moving
    // forward. At size 0 a box of 100 has no limit, while a box of 0 still gives 1.
    const Case cases[] = {
        {col * 3.0f, 28, 3},
        {std::nextafter(col * 3.0f, 0.0f), 28, 3}, // just below three columns
        {col * 3.0f - 0.05f, 28, 2},
        {col * 0.5f, 28, 1},
        {0, 28, 1},
        {-50, 28, 1},
        {std::numeric_limits<float>::quiet_NaN(), 28, 1},
        {100, 0, std::numeric_limits<size_t>::max()},
        {0, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wrap_columns(c.box, c.size), c.expected) << "box " << c.box << " size " << c.size;
    }
}

TEST(Font, WrapText) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* text;
        // No value means no wrapping, yet line feeds still split the text.
        std::optional<size_t> columns;
        Lines expected;
    };
    // Joining the expected pieces gives back the text without its line feeds: spaces and carriage
    // returns stay in the lines. With 5 columns "hello" fills the line, so the space begins the
    // next one and becomes a line by itself, as "world" needs all five columns. A word longer than
    // the line is cut at the column limit, and a final line feed leaves an empty last line.
    const Case cases[] = {
        {"hello world", 5, {"hello", " ", "world"}},
        {"hello world", 6, {"hello ", "world"}},
        {"a-b-c", 2, {"a-", "b-", "c"}},
        {"abcdefg", 3, {"abc", "def", "g"}},
        {"a  b", 2, {"a ", " b"}},
        {"a\u00A0b", 2, {"a\u00A0", "b"}},
        {"a,b.c", 2, {"a,", "b.", "c"}},
        // A later space wins over an earlier hyphen.
        {"a-b c", 4, {"a-b ", "c"}},
        {"", std::nullopt, {""}},
        {"", 3, {""}},
        {"ab\n", 3, {"ab", ""}},
        {"a\n\nb", 3, {"a", "", "b"}},
        {"a\r\nb", std::nullopt, {"a\r", "b"}},
        // Characters are counted, not bytes.
        {"\u00e9\u00e9\u00e9", 3, {"\u00e9\u00e9\u00e9"}},
        {"\u20ac\u20ac\u20ac\u20ac", 3, {"\u20ac\u20ac\u20ac", "\u20ac"}},
        {"\u20ac\u3000\u20ac", 2, {"\u20ac\u3000", "\u20ac"}},
        {"a very long line without a box", std::nullopt, {"a very long line without a box"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wrap_text(c.text, c.columns), c.expected)
            << "text \"" << c.text << "\" at " << (c.columns ? std::to_string(*c.columns) : "none");
    }
}

TEST(Font, TextLinesWrapsOnlyWithABox) {
    EXPECT_EQ(text_lines("hello world", 28, std::nullopt), (std::vector<std::string>{"hello world"}));
    // The box is given as a multiple of the column width, so it holds exactly six characters:
    // "hello " fits with its space and "world" moves down.
    EXPECT_EQ(text_lines("hello world", 28, char_advance(28) * 6.0f),
              (std::vector<std::string>{"hello ", "world"}));
}

TEST(Font, MeasureText) {
    float col = char_advance(28);
    struct Case {
        const char* text;
        float width;
        float height;
    };
    // A final line feed adds no height here, although wrap_text gives an empty line for it: "a\n"
    // is 28 high and "\n\n" is 56. Texts without a visible column still get a width of 14. The
    // carriage return adds no width, even though its glyph has a full advance, while a tab and an
    // emoji count as one column each.
    const Case cases[] = {
        {"", 14, 28},
        {"a", 14.4815f, 28},
        {"a\n", 14.4815f, 28},
        {"a\r\nb", col, 56},
        {"\n", 14, 28},
        {"\n\n", 14, 56},
        {"abc\nab", 3 * col, 56},
        {"\t", col, 28},
        {"\U0001F600x", 2 * col, 28},
    };
    for (const Case& c : cases) {
        TextSize size = measure_text(c.text, 28);
        EXPECT_NEAR(size.width, c.width, 1e-3) << c.text;
        EXPECT_EQ(size.height, c.height) << c.text;
    }
}

TEST(Font, DrawTextOnlyInTheLineSlots) {
    RgbaImage image = filled(40, 60, 255, 255, 255, 255);
    // The line starts at y = 2 and is 28 high, so its slot is rows 2 to 29. The final line feed
    // must not put ink at row 30 or below.
    draw_text(image, "a\n", 2, 2, 28, {0, 0, 0});
    bool first = false;
    for (uint32_t y = 0; y < 60; ++y) {
        for (uint32_t x = 0; x < 40; ++x) {
            if (!touched(image, x, y)) continue;
            EXPECT_LT(y, 30u) << "pixel below the first line at " << x << "," << y;
            first = true;
        }
    }
    EXPECT_TRUE(first);
}

TEST(Font, CarriageReturnDrawsNothing) {
    RgbaImage with_cr = filled(60, 70, 255, 255, 255, 255);
    // Copying the blank image gives both drawings the same start, so any difference in bytes comes
    // from the carriage return.
    RgbaImage without = with_cr;
    draw_text(with_cr, "a\r\nb", 3, 4, 28, {10, 20, 30});
    draw_text(without, "a\nb", 3, 4, 28, {10, 20, 30});
    EXPECT_EQ(with_cr.pixels, without.pixels);
}

TEST(Font, WholePixelMovesShiftTheDrawingExactly) {
    RgbaImage a = filled(50, 50, 255, 255, 255, 255);
    RgbaImage b = a;
    draw_text(a, "Mg", 1.25f, 2.5f, 20, {0, 0, 0});
    // Moved by exactly 3 across and 7 down, which keeps the fractions .25 and .5. The same
    // fractions must give the same antialiasing, so the pixels can be compared for equality rather
    // than closeness.
    draw_text(b, "Mg", 4.25f, 9.5f, 20, {0, 0, 0});
    // Written as y + 7 < 50 so that the shifted pixel in b stays inside the image.
    for (uint32_t y = 0; y + 7 < 50; ++y) {
        for (uint32_t x = 0; x + 3 < 50; ++x) {
            ASSERT_EQ(std::vector<uint8_t>(pixel(a, x, y), pixel(a, x, y) + 4),
                      std::vector<uint8_t>(pixel(b, x + 3, y + 7), pixel(b, x + 3, y + 7) + 4))
                << x << "," << y;
        }
    }
}

TEST(Font, UnmappedCharacterIsAHollowBoxOneColumnWide) {
    // Glyph 0 is two contours: the box's middle stays clear.
    RgbaImage image = filled(60, 40, 255, 255, 255, 255);
    draw_text(image, "\t", 0, 0, 28, {0, 0, 0});
    const FontFace& font = *BUILTIN_FONT;
    float scale = 28.0f / 2384.0f;
    const OutlineBox& box = font.outlines[0]->box;
    // Font units have y pointing up from the baseline and the image has y pointing down from the
    // top. The baseline lies 1901 * 28 / 2384 = 22.33 pixels down, and the middle of the box is
    // subtracted from it.
    float baseline = 1901 * scale;
    auto cx = static_cast<uint32_t>((box.left + box.right) * 0.5f * scale);
    auto cy = static_cast<uint32_t>(baseline - (box.top + box.bottom) * 0.5f * scale);
    EXPECT_FALSE(touched(image, cx, cy));
    bool any = false;
    for (uint32_t y = 0; y < 40; ++y) {
        for (uint32_t x = 0; x < 60; ++x) {
            if (!touched(image, x, y)) continue;
            any = true;
            EXPECT_LE(static_cast<float>(x), char_advance(28) + 1) << "box wider than a column";
        }
    }
    EXPECT_TRUE(any);
    // An emoji has no glyph either: the same box.
    RgbaImage emoji = filled(60, 40, 255, 255, 255, 255);
    draw_text(emoji, "\U0001F600", 0, 0, 28, {0, 0, 0});
    EXPECT_EQ(emoji.pixels, image.pixels);
}

TEST(Font, TextIsClippedAtTheEdgesAndAlphaIsKept) {
    struct Case {
        float x;
        float y;
    };
    // The positions cut the text at the left, bottom and top edges, and two of them lie a thousand
    // million pixels away. The far ones must neither write outside the image nor overflow on the
    // way to pixel coordinates.
    const Case cases[] = {{-10.5f, 2}, {5, 12.25f}, {-30, -20}, {-1e9f, 5}, {25, -1e9f}};
    for (const Case& c : cases) {
        RgbaImage image = filled(30, 20, 255, 255, 255, 77);
        draw_text(image, "WWW\nWWW", c.x, c.y, 28, {0, 0, 0});
        // Starts at byte 3 and steps by 4, so it visits the alpha bytes.
        for (size_t i = 3; i < image.pixels.size(); i += 4) ASSERT_EQ(image.pixels[i], 77);
    }
    RgbaImage image = filled(30, 20, 255, 255, 255, 77);
    // Guards against clipping that drops a whole text because its first glyph starts left of the
    // image.
    draw_text(image, "WWW", -10.5f, 5, 28, {0, 0, 0});
    bool any = false;
    for (uint32_t y = 0; y < 20; ++y) {
        for (uint32_t x = 0; x < 30; ++x) any = any || touched(image, x, y);
    }
    EXPECT_TRUE(any);
}

TEST(Font, PlacedGlyphBounds) {
    // A box from (2, -4) to (22, 30) font units at scale 0.5.
    GlyphOutline outline;
    outline.box = {2, -4, 22, 30};
    struct Case {
        float x;
        float y;
        float left, top, right, bottom;
    };
    // Left and top round down, right and bottom round up, so the bounds cover every pixel the
    // glyph touches. For (10.5, 20.25): left 10.5 + 1 = 11.5 gives 11, right 10.5 + 11 = 21.5
    // gives 22, top 20.25 - 15 = 5.25 gives 5, bottom 20.25 + 2 = 22.25 gives 23. Negative values
    // go down as well: -15.75 gives -16.
    const Case cases[] = {
        {0, 0, 1, -15, 11, 2},
        {10.5f, 20.25f, 11, 5, 22, 23},
        {-0.5f, -0.75f, 0, -16, 11, 2},
    };
    for (const Case& c : cases) {
        PlacedGlyph g = place_glyph(outline, 0.5f, c.x, c.y);
        EXPECT_EQ(g.left, c.left) << c.x << "," << c.y;
        EXPECT_EQ(g.top, c.top) << c.x << "," << c.y;
        EXPECT_EQ(g.right, c.right) << c.x << "," << c.y;
        EXPECT_EQ(g.bottom, c.bottom) << c.x << "," << c.y;
    }
}

TEST(Font, RasterizerReportsCoverageInRowOrderWithYDown) {
    using Grid = std::vector<float>;
    // Builds a closed rectangle in either direction; the last segment returns to the start point.
    // Move and Line use the first of the three points.
    auto rect = [](float x0, float y0, float x1, float y1, bool clockwise) {
        std::vector<OutlineSegment> s;
        s.push_back({SegmentKind::Move, {{x0, y0}, {}, {}}});
        if (clockwise) {
            s.push_back({SegmentKind::Line, {{x1, y0}, {}, {}}});
            s.push_back({SegmentKind::Line, {{x1, y1}, {}, {}}});
            s.push_back({SegmentKind::Line, {{x0, y1}, {}, {}}});
        } else {
            s.push_back({SegmentKind::Line, {{x0, y1}, {}, {}}});
            s.push_back({SegmentKind::Line, {{x1, y1}, {}, {}}});
            s.push_back({SegmentKind::Line, {{x1, y0}, {}, {}}});
        }
        s.push_back({SegmentKind::Line, {{x0, y0}, {}, {}}});
        return s;
    };
    struct Case {
        const char* name;
        std::vector<OutlineSegment> outline;
        Grid expected;
    };
    // Cell k is the pixel at x = k % 3, y = k / 3. Both directions must give positive coverage. In
    // the inset case a corner pixel is covered by half in each direction, 0.5 * 0.5 = 0.25, an
    // edge pixel by 0.5 and the middle one fully.
    const Case cases[] = {
        {"top row", rect(0, 0, 3, 1, true), {1, 1, 1, 0, 0, 0, 0, 0, 0}},
        {"top row, other way round", rect(0, 0, 3, 1, false), {1, 1, 1, 0, 0, 0, 0, 0, 0}},
        {"left column", rect(0, 0, 1, 3, true), {1, 0, 0, 1, 0, 0, 1, 0, 0}},
        {"bottom right pixel", rect(2, 2, 3, 3, false), {0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"half-pixel inset", rect(0.5f, 0.5f, 2.5f, 2.5f, true), {0.25f, 0.5f, 0.25f, 0.5f, 1, 0.5f, 0.25f, 0.5f, 0.25f}},
    };
    for (const Case& c : cases) {
        Grid got = rasterize_outline(c.outline, 3, 3);
        ASSERT_EQ(got.size(), 9u) << c.name;
        for (size_t k = 0; k < 9; ++k) EXPECT_NEAR(got[k], c.expected[k], 0.01) << c.name << " pixel " << k;
    }
    EXPECT_TRUE(rasterize_outline(rect(0, 0, 1, 1, true), 0, 3).empty());
}

TEST(Font, APartlyVisibleGlyphMatchesTheWholeDrawing) {
    RgbaImage whole = filled(50, 50, 255, 255, 255, 255);
    draw_text(whole, "Mg", 1.25f, 2.5f, 20, {0, 0, 0});
    RgbaImage part = filled(12, 15, 255, 255, 255, 255);
    // The shift by 9 and 11 is whole, so the fractions of the position match those of the full
    // drawing and the small image is a window onto it.
    draw_text(part, "Mg", 1.25f - 9, 2.5f - 11, 20, {0, 0, 0});
    for (uint32_t y = 0; y < part.height; ++y) {
        for (uint32_t x = 0; x < part.width; ++x) {
            ASSERT_EQ(std::vector<uint8_t>(pixel(part, x, y), pixel(part, x, y) + 4),
                      std::vector<uint8_t>(pixel(whole, x + 9, y + 11), pixel(whole, x + 9, y + 11) + 4))
                << x << "," << y;
        }
    }
}

// Only the part of a glyph inside the image is rasterised: a text size far
// beyond the image (any width the configuration holds) still draws, at once.
TEST(Font, AHugeGlyphOverTheWholeImageIsDrawn) {
    ASSERT_NE(glyph_for(U'\u2588'), 0); // full block
    for (float size : {3000.0f, 60000.0f, 2e5f}) {
        RgbaImage image = filled(16, 16, 255, 255, 255, 255);
        // Places the image well inside the block: at size 3000 its corner is 300 pixels right of
        // the text's left edge and 900 below its top. Every pixel must therefore be fully black.
        draw_text(image, "\u2588", -0.1f * size, -0.3f * size, size, {0, 0, 0});
        for (uint32_t y = 0; y < image.height; ++y) {
            for (uint32_t x = 0; x < image.width; ++x) ASSERT_EQ(pixel(image, x, y)[0], 0) << size << ": " << x << "," << y;
        }
    }
}

// Sizes past what the rasteriser can place, or no sizes at all, end at once.
TEST(Font, UnusableSizesEndAtOnce) {
    const float inf = std::numeric_limits<float>::infinity();
    for (float size : {1e30f, inf, -inf, std::numeric_limits<float>::quiet_NaN(), -3000.0f}) {
        RgbaImage image = filled(16, 16, 255, 255, 255, 255);
        draw_text(image, "\u2588M", -0.1f * size, -0.3f * size, size, {0, 0, 0});
        // What gets drawn is left open; the test asks that the call returns and the buffer keeps
        // its 1024 bytes.
        EXPECT_EQ(image.pixels.size(), 16u * 16u * 4u);
    }
}
