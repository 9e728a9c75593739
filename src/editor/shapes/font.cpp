/*
 * Turns text into lines, sizes and blended pixels using one font carried in the program. The first
 * dereference of BUILTIN_FONT parses the font data, and font_scale then converts its units to
 * pixels for a given text size. Wrapping counts characters rather than pixels, which relies on the
 * font being monospaced: text_lines turns a box width into columns and wrap_text breaks each
 * newline-separated piece. Drawing never wraps, so draw_text expects line breaks to be in the text
 * already; it passes each glyph through place_glyph for its pixel bounds and then draw_glyph for
 * raster and blending.
 */
#include "editor/shapes/font.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "lk_assets.hpp"
#include "numeric.hpp"
#include "utf8.hpp"

namespace {

// Bad font data can only come from a broken build: there is nothing to fall back to.
FontFace load_builtin_font() {
    Result<FontFace> face = parse_font_face(builtin_font_data());
    if (!face) {
        std::fprintf(stderr, "lumenkite: internal error: the built-in font cannot be parsed: %s\n",
                     face.error().message.c_str());
        std::abort();
    }
    return std::move(face).value();
}

// Unicode White_Space without the no-break space U+00A0.
bool is_wrap_space(char32_t c) { return c != 0xA0 && is_unicode_white_space(c); }

// The ranges include '-', so wrap_piece has to test for a hyphen before it asks this.
bool is_ascii_punctuation(char32_t c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// Every piece between "\n" counts, empty ones too.
std::vector<std::string_view> split_newlines(std::string_view text) {
    // The pieces are views into `text`. Empty text gives one empty piece, and a '\r' before the
    // break stays in its piece.
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Lines as measured: "\r\n" is one break, and a break at the very end starts
// no further line (the empty text has none).
std::vector<std::string_view> measured_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        // Without `end > start`, an empty line would look at a byte before its own start, which
        // for a leading "\n" lies outside the text.
        size_t line_end = end > start && text[end - 1] == '\r' ? end - 1 : end;
        lines.push_back(text.substr(start, line_end - start));
        start = end + 1;
    }
    return lines;
}

// Greedy wrap that keeps the break character at the end of its line. With 5 columns, "ab cdef"
// overflows at 'e' (i = 5), breaks after the space at index 2 and gives "ab " and "cdef". An empty
// piece still adds one empty line.
void wrap_piece(std::string_view piece, size_t columns, std::vector<std::string>& lines) {
    std::vector<Utf8Char> c = utf8_chars(piece);
    if (c.empty()) {
        lines.emplace_back();
        return;
    }
    // Indexes count characters while the piece is sliced by bytes, so the end must include the
    // last character's full UTF-8 length.
    auto emit = [&](size_t first, size_t last) { // characters first..=last
        size_t from = c[first].offset;
        size_t to = c[last].offset + c[last].length;
        lines.emplace_back(piece.substr(from, to - from));
    };
    size_t start = 0;
    std::optional<size_t> space, hyphen, punct;
    for (size_t i = 0; i < c.size(); ++i) {
        // The width is tested before character i is classified, so a break always falls before i
        // and the new line keeps at least that character.
        if (i >= 1 && i - start + 1 > columns) {
            // Any space on the line wins over a later hyphen, and a hyphen over other punctuation;
            // with none of them the word is cut just before i.
            size_t j = space ? *space : hyphen ? *hyphen : punct ? *punct : i - 1;
            emit(start, j);
            start = j + 1;
            // Candidates at or before the break belong to the emitted line; keeping one would put
            // the next break before `start`. Later ones stay usable.
            for (std::optional<size_t>* cand : {&space, &hyphen, &punct}) {
                if (*cand && **cand <= j) cand->reset();
            }
        }
        char32_t ch = c[i].code;
        if (is_wrap_space(ch)) {
            space = i;
        } else if (ch == U'-') {
            hyphen = i;
        } else if (is_ascii_punctuation(ch)) {
            punct = i;
        }
    }
    emit(start, c.size() - 1);
}

// Scales so that ascender to descender spans exactly `size` pixels: ascender 1500, descender -500
// and size 20 give 0.01.
float font_scale(const FontFace& font, float size) {
    return size / (static_cast<float>(font.metrics.ascender) - static_cast<float>(font.metrics.descender));
}

// The advance is in unscaled font units; a glyph beyond the table takes no width.
float glyph_advance(const FontFace& font, uint16_t glyph) {
    return glyph < font.advances.size() ? static_cast<float>(font.advances[glyph]) : 0.0f;
}

// Null means nothing to draw, though the glyph may still have an advance. The pointer refers into
// `font` and is valid only as long as it.
const GlyphOutline* glyph_outline(const FontFace& font, uint16_t glyph) {
    if (glyph >= font.outlines.size() || !font.outlines[glyph]) return nullptr;
    return &*font.outlines[glyph];
}

} // namespace

std::span<const uint8_t> builtin_font_data() { return {lk_asset_font, lk_asset_font_size}; }

const FontFace& BuiltinFont::operator*() const {
    // A function-local static is the one-time guard: other threads wait for the parse.
    static const FontFace face = load_builtin_font();
    return face;
}

// An unmapped character becomes glyph 0, which is then measured and drawn like any other glyph.
uint16_t glyph_for(char32_t c) {
    for (const CharMap& charmap : BUILTIN_FONT->charmaps) {
        if (std::optional<uint16_t> g = charmap_glyph(charmap, static_cast<uint32_t>(c))) return *g;
    }
    return 0;
}

// The scaled ascender-to-descender span equals `size`, so only the scaled line gap has to be
// added.
float line_height(float size) {
    const FontFace& font = *BUILTIN_FONT;
    return font_scale(font, size) * static_cast<float>(font.metrics.line_gap) + size;
}

float char_advance(float size) {
    const FontFace& font = *BUILTIN_FONT;
    return font_scale(font, size) * glyph_advance(font, glyph_for(U'M'));
}

size_t wrap_columns(float box_width, float size) {
    // The small addition absorbs rounding when the box is a whole number of columns wide: a
    // quotient of 4.9995 counts as 5, while 4.9 stays 4.
    float q = std::floor(box_width / char_advance(size) + 0.001f);
    q = std::fmax(q, 1.0f); // NaN gives 1 as well
    return saturate_cast<size_t>(q);
}

std::vector<std::string> text_lines(std::string_view text, float size, std::optional<float> box_width) {
    if (box_width) return wrap_text(text, wrap_columns(*box_width, size));
    return wrap_text(text, std::nullopt);
}

// Returns at least one line, even for empty text. Without `columns` the text is split only at
// "\n".
std::vector<std::string> wrap_text(std::string_view text, std::optional<size_t> columns) {
    std::vector<std::string> lines;
    for (std::string_view piece : split_newlines(text)) {
        if (columns) {
            wrap_piece(piece, *columns, lines);
        } else {
            lines.emplace_back(piece);
        }
    }
    return lines;
}

// Lines are counted by measured_lines, unlike in draw_text: "a\n" measures as one line here but is
// split into two there.
TextSize measure_text(std::string_view text, float size) {
    const FontFace& font = *BUILTIN_FONT;
    float scale = font_scale(font, size);
    std::vector<std::string_view> lines = measured_lines(text);
    float widest = 0.0f;
    for (std::string_view line : lines) {
        float width = 0.0f;
        for (const Utf8Char& c : utf8_chars(line)) width += glyph_advance(font, glyph_for(c.code)) * scale;
        widest = std::fmax(widest, width);
    }
    // Empty text still measures one line high and half of `size` wide, so its box never collapses
    // to nothing.
    float count = static_cast<float>(std::max<size_t>(1, lines.size()));
    return {std::fmax(0.5f * size, widest), count * line_height(size)};
}

void draw_text(RgbaImage& image, std::string_view text, float x, float y, float size, Rgb colour) {
    const FontFace& font = *BUILTIN_FONT;
    float scale = font_scale(font, size);
    std::vector<std::string_view> lines = split_newlines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        // `y` is the top of the first line, whereas outlines are placed from the baseline, one
        // scaled ascender lower.
        float baseline = (static_cast<float>(i) * line_height(size) + y) + static_cast<float>(font.metrics.ascender) * scale;
        float pen = x;
        for (const Utf8Char& c : utf8_chars(lines[i])) {
            uint16_t g = glyph_for(c.code);
            float advance = glyph_advance(font, g) * scale;
            if (const GlyphOutline* outline = glyph_outline(font, g)) {
                draw_glyph(place_glyph(*outline, scale, pen, baseline), image, colour);
            }
            // The pen moves on even when there is no outline; otherwise blank characters would
            // leave no gap.
            pen = pen + advance;
        }
    }
}

// The result borrows `outline`, which must outlive it.
PlacedGlyph place_glyph(const GlyphOutline& outline, float scale, float origin_x, float origin_y) {
    float whole_x = std::trunc(origin_x);
    float whole_y = std::trunc(origin_y);
    float rest_x = origin_x - whole_x;
    float rest_y = origin_y - whole_y;
    const OutlineBox& box = outline.box;
    PlacedGlyph placed;
    placed.outline = &outline;
    placed.scale = scale;
    placed.origin_x = origin_x;
    placed.origin_y = origin_y;
    // Left and top round down, right and bottom round up, so partly covered pixels are included.
    // Only the fractional rest enters the rounding: a scaled left edge of 1.5 at origin 10.75
    // gives floor(2.25) + 10 = 12. Font y points up and image y down, hence the subtractions for
    // top and bottom.
    placed.left = std::floor(box.left * scale + rest_x) + whole_x;
    placed.top = std::floor(rest_y - box.top * scale) + whole_y;
    placed.right = std::ceil(box.right * scale + rest_x) + whole_x;
    placed.bottom = std::ceil(rest_y - box.bottom * scale) + whole_y;
    return placed;
}

void draw_glyph(const PlacedGlyph& glyph, RgbaImage& image, Rgb colour) {
    auto width = saturate_cast<uint32_t>(glyph.right - glyph.left);
    auto height = saturate_cast<uint32_t>(glyph.bottom - glyph.top);
    auto left = saturate_cast<int32_t>(glyph.left);
    auto top = saturate_cast<int32_t>(glyph.top);
    if (width == 0 || height == 0 || !glyph.outline) return;
    // A glyph wholly outside the image would blend nothing: skip its raster.
    if (static_cast<int64_t>(left) + width <= 0 || static_cast<int64_t>(top) + height <= 0 ||
        static_cast<int64_t>(left) >= static_cast<int64_t>(image.width) ||
        static_cast<int64_t>(top) >= static_cast<int64_t>(image.height)) {
        return;
    }

    // Only the part inside the image is rasterised, so that a glyph far larger
    // than the image (a huge text size) costs no more than the image itself.
    const int64_t x0 = std::max<int64_t>(left, 0);
    // Clipping uses 64 bits because left + width can exceed the 32-bit range. With left = -3,
    // width = 10 and an image 5 wide, x runs from 0 to 5.
    const int64_t y0 = std::max<int64_t>(top, 0);
    const int64_t x1 = std::min<int64_t>(static_cast<int64_t>(left) + width, image.width);
    const int64_t y1 = std::min<int64_t>(static_cast<int64_t>(top) + height, image.height);
    const auto window_width = static_cast<uint32_t>(x1 - x0);
    const auto window_height = static_cast<uint32_t>(y1 - y0);

    // Grid coordinates: the scaled outline, y turned down, moved so that the
    // window's top-left is the grid's origin.
    float offset_x = glyph.origin_x - static_cast<float>(x0);
    // Subtracting the clipped window's corner, not the glyph's own, keeps the outline in place
    // when its left or top part is cut off.
    float offset_y = glyph.origin_y - static_cast<float>(y0);
    // A copy is transformed because the font's outline is shared by every later use of the glyph.
    std::vector<OutlineSegment> placed = glyph.outline->segments;
    for (OutlineSegment& s : placed) {
        for (OutlinePoint& p : s.p) {
            p.x = p.x * glyph.scale + offset_x;
            p.y = p.y * -glyph.scale + offset_y;
        }
    }
    std::vector<float> coverage = rasterize_outline(placed, window_width, window_height);
    for (size_t k = 0; k < coverage.size(); ++k) {
        if (!(coverage[k] > 0.0f)) continue;
        // Coverage is stored row by row: in a window 5 wide, k = 12 is column 2 of row 2.
        const int64_t px = x0 + static_cast<int64_t>(k % window_width);
        const int64_t py = y0 + static_cast<int64_t>(k / window_width);
        blend_pixel(image, static_cast<int32_t>(px), static_cast<int32_t>(py), colour, coverage[k]);
    }
}
