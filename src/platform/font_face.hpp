#pragma once
// TrueType font reader and glyph outline rasterizer (FreeType underneath).
// A parsed face is plain read-only data, safe to share between threads.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "result.hpp"

struct OutlinePoint {
    float x = 0;
    float y = 0;
};

enum class SegmentKind { Move, Line, Quad, Cubic };

// One step of an outline: Move starts a contour at p[0]; Line goes to p[0];
// Quad goes through control p[0] to p[1]; Cubic through p[0], p[1] to p[2].
struct OutlineSegment {
    SegmentKind kind = SegmentKind::Move;
    OutlinePoint p[3] = {};
};

struct OutlineBox {
    float left = 0;
    float bottom = 0;
    float right = 0;
    float top = 0;
};

// A glyph outline in font units, y pointing up.
struct GlyphOutline {
    std::vector<OutlineSegment> segments;
    OutlineBox box; // the control box of all points
};

struct FontMetrics {
    int16_t ascender = 0;
    int16_t descender = 0;
    int16_t line_gap = 0;
};

// One character-map subtable: (character, glyph) pairs sorted by character.
struct CharMap {
    std::vector<std::pair<uint32_t, uint16_t>> entries;
};

struct FontFace {
    FontMetrics metrics;
    std::vector<CharMap> charmaps; // in the font's order
    // Per glyph id: advance in font units (0 without metrics) and outline
    // (none for a glyph without contours, such as the space).
    std::vector<uint16_t> advances;
    std::vector<std::optional<GlyphOutline>> outlines;
};

// Parses face 0 of a TrueType font held in `data`.
Result<FontFace> parse_font_face(std::span<const uint8_t> data);

// One glyph of face 0 of `data` without parsing the rest: the face's metrics,
// the glyph's advance (font units) and its outline, if it has contours.
struct LoneGlyph {
    FontMetrics metrics;
    uint16_t advance = 0;
    std::optional<GlyphOutline> outline;
};
Result<LoneGlyph> read_lone_glyph(std::span<const uint8_t> data, uint16_t glyph);

// The glyph that `charmap` gives character `c`, if any.
std::optional<uint16_t> charmap_glyph(const CharMap& charmap, uint32_t c);

// Coverage (0 to 1) of every pixel of a width x height grid, in row order,
// for an outline given in grid coordinates with y pointing down.
std::vector<float> rasterize_outline(std::span<const OutlineSegment> segments, uint32_t width, uint32_t height);
