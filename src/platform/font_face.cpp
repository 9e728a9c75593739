/*
 * Copies metrics, character maps and outlines out of a font into plain vectors, and separately
 * turns outlines into coverage grids. Both readers open a library and face of their own through
 * open_face and close them on return, so no result points into FreeType or the input bytes. The
 * rasterizer instead shares one process-wide library. Outlines come out in font units with y up,
 * while the rasterizer takes grid coordinates with y down, so a caller must scale and flip in
 * between.
 */
#include "platform/font_face.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

namespace {

struct LibraryCloser {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
using LibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryCloser>;

struct FaceCloser {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceCloser>;

Error freetype_error(const char* what, FT_Error code) {
    // FreeType returns null here when built without its error texts, so the number stands in.
    const char* text = FT_Error_String(code);
    std::string message = std::string(what) + ": ";
    message += text ? text : "FreeType error " + std::to_string(code);
    return Error{message, {}};
}

// hhea unless the OS/2 table asks for its typographic values (USE_TYPO_METRICS).
FontMetrics read_metrics(FT_Face face) {
    // Both tables belong to the face and are null when absent; FreeType also marks a missing OS/2
    // table with version 0xFFFF.
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && (os2->fsSelection & (1u << 7)) != 0) {
        return {os2->sTypoAscender, os2->sTypoDescender, os2->sTypoLineGap};
    }
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    if (!hhea) return {};
    return {hhea->Ascender, hhea->Descender, hhea->Line_Gap};
}

// Glyphs are loaded unscaled, so these integers are whole font units and not 26.6 values.
OutlinePoint point_of(const FT_Vector* v) { return {static_cast<float>(v->x), static_cast<float>(v->y)}; }

// The four callbacks append to the vector passed as user; returning nonzero would make
// FT_Outline_Decompose stop.
int move_to(const FT_Vector* to, void* user) {
    static_cast<std::vector<OutlineSegment>*>(user)->push_back({SegmentKind::Move, {point_of(to), {}, {}}});
    return 0;
}
int line_to(const FT_Vector* to, void* user) {
    static_cast<std::vector<OutlineSegment>*>(user)->push_back({SegmentKind::Line, {point_of(to), {}, {}}});
    return 0;
}
int conic_to(const FT_Vector* control, const FT_Vector* to, void* user) {
    static_cast<std::vector<OutlineSegment>*>(user)->push_back({SegmentKind::Quad, {point_of(control), point_of(to), {}}});
    return 0;
}
int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    static_cast<std::vector<OutlineSegment>*>(user)->push_back(
        {SegmentKind::Cubic, {point_of(c1), point_of(c2), point_of(to)}});
    return 0;
}

std::optional<GlyphOutline> read_outline(FT_Face face, FT_UInt glyph) {
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM) != 0) return std::nullopt;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_contours <= 0) return std::nullopt;
    GlyphOutline outline;
    // The two zeros are shift and delta, so coordinates reach the callbacks unchanged.
    FT_Outline_Funcs funcs{move_to, line_to, conic_to, cubic_to, 0, 0};
    if (FT_Outline_Decompose(&slot->outline, &funcs, &outline.segments) != 0) return std::nullopt;
    FT_BBox box;
    // The box spans control points and can exceed the curve: a quad from (0,0) through (50,100) to
    // (100,0) gives a top of 100, though the curve peaks at 50.
    FT_Outline_Get_CBox(&slot->outline, &box);
    outline.box = {static_cast<float>(box.xMin), static_cast<float>(box.yMin), static_cast<float>(box.xMax),
                   static_cast<float>(box.yMax)};
    return outline;
}

// Leaves this charmap selected on the face. That does not disturb the glyph readers, which load by
// glyph id.
CharMap read_charmap(FT_Face face, FT_CharMap charmap) {
    CharMap result;
    // Some subtables (variation sequences) cannot be selected; they map nothing.
    if (FT_Set_Charmap(face, charmap) != 0) return result;
    FT_UInt glyph = 0;
    // The iteration follows the selected charmap, and glyph 0 marks its end, so characters mapped
    // to glyph 0 are not listed.
    FT_ULong c = FT_Get_First_Char(face, &glyph);
    while (glyph != 0) {
        result.entries.emplace_back(static_cast<uint32_t>(c), static_cast<uint16_t>(glyph));
        c = FT_Get_Next_Char(face, c, &glyph);
    }
    // charmap_glyph bisects these entries and depends on this order.
    std::sort(result.entries.begin(), result.entries.end());
    return result;
}

// FreeType allows one library to be shared between threads as long as faces
// are not created or destroyed on it concurrently; this one never holds a face.
FT_Library raster_library() {
    // Initialised once even under concurrent first calls. A failed start is kept as null, and
    // rasterize_outline then returns an all-zero grid.
    static LibraryPtr library = [] {
        FT_Library raw = nullptr;
        if (FT_Init_FreeType(&raw) != 0) raw = nullptr;
        return LibraryPtr(raw);
    }();
    return library.get();
}

// Borrows the grid, which must hold width * height floats and outlive the render call.
struct SpanTarget {
    std::vector<float>* coverage;
    uint32_t width;
    uint32_t height;
};

// Called by FreeType for a scanline's spans. With height 10, y 0 fills row 9 and y 9 fills row 0.
void collect_spans(int y, int count, const FT_Span* spans, void* user) {
    auto* target = static_cast<SpanTarget*>(user);
    if (y < 0 || static_cast<uint32_t>(y) >= target->height) return;
    // FreeType's scanlines count upwards; the grid's rows count downwards.
    size_t row = target->height - 1 - static_cast<uint32_t>(y);
    for (int i = 0; i < count; ++i) {
        const FT_Span& span = spans[i];
        float value = static_cast<float>(span.coverage) / 255.0f;
        for (int x = span.x; x < span.x + span.len; ++x) {
            // Keeps the index inside the row; without it a stray x would write into a neighbouring
            // row or past the grid.
            if (x < 0 || static_cast<uint32_t>(x) >= target->width) continue;
            (*target->coverage)[row * target->width + static_cast<uint32_t>(x)] = value;
        }
    }
}

} // namespace

namespace {

// Member order matters: destruction runs backwards, closing the face before its library.
// FT_Done_FreeType also destroys remaining faces, so the opposite order would free the face twice.
struct OpenFace {
    LibraryPtr library;
    FacePtr face;
};

// FT_New_Memory_Face does not copy the bytes, so data must stay valid as long as the returned
// face.
Result<OpenFace> open_face(std::span<const uint8_t> data) {
    FT_Library raw_library = nullptr;
    if (FT_Error e = FT_Init_FreeType(&raw_library)) return fail(freetype_error("cannot start FreeType", e));
    LibraryPtr library(raw_library);

    FT_Face raw_face = nullptr;
    if (FT_Error e = FT_New_Memory_Face(library.get(), data.data(), static_cast<FT_Long>(data.size()), 0, &raw_face)) {
        return fail(freetype_error("cannot parse font", e));
    }
    FacePtr face(raw_face);
    // Rejects formats without sfnt tables and bitmap-only fonts. An sfnt with CFF outlines passes,
    // and its curves arrive as cubic segments.
    if (!FT_IS_SFNT(face.get()) || !FT_IS_SCALABLE(face.get())) return fail("cannot parse font: not a TrueType font");
    return OpenFace{std::move(library), std::move(face)};
}

// Unscaled loading yields font units here, not 16.16 values. The result is clamped to 16 bits:
// 70000 becomes 65535, and an error or negative advance becomes 0.
uint16_t read_advance(FT_Face face, FT_UInt glyph) {
    FT_Fixed advance = 0;
    if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) != 0 || advance <= 0) return 0;
    return static_cast<uint16_t>(std::min<FT_Fixed>(advance, 0xFFFF));
}

} // namespace

Result<LoneGlyph> read_lone_glyph(std::span<const uint8_t> data, uint16_t glyph) {
    auto opened = open_face(data);
    if (!opened) return fail(std::move(opened).error());
    FT_Face face = opened->face.get();
    // With 100 glyphs, ids 0 to 99 pass. A glyph without contours is no error and just has no
    // outline.
    if (glyph >= face->num_glyphs) return fail("cannot parse font: no glyph " + std::to_string(glyph));
    LoneGlyph result;
    result.metrics = read_metrics(face);
    result.advance = read_advance(face, glyph);
    result.outline = read_outline(face, glyph);
    return result;
}

Result<FontFace> parse_font_face(std::span<const uint8_t> data) {
    auto opened = open_face(data);
    if (!opened) return fail(std::move(opened).error());
    FacePtr& face = opened->face;

    FontFace result;
    result.metrics = read_metrics(face.get());
    for (FT_Int i = 0; i < face->num_charmaps; ++i) result.charmaps.push_back(read_charmap(face.get(), face->charmaps[i]));

    auto glyphs = static_cast<FT_UInt>(std::max<FT_Long>(face->num_glyphs, 0));
    // Both vectors are indexed by glyph id, so an unreadable glyph keeps its slot with advance 0
    // or no outline.
    result.advances.resize(glyphs, 0);
    result.outlines.resize(glyphs);
    for (FT_UInt g = 0; g < glyphs; ++g) {
        result.advances[g] = read_advance(face.get(), g);
        result.outlines[g] = read_outline(face.get(), g);
    }
    return result;
}

std::optional<uint16_t> charmap_glyph(const CharMap& charmap, uint32_t c) {
    // Finds the first character not below c, which may be a later one: with entries for 65 and 67,
    // looking up 66 lands on 67 and yields none.
    auto it = std::lower_bound(charmap.entries.begin(), charmap.entries.end(), c,
                               [](const std::pair<uint32_t, uint16_t>& e, uint32_t key) { return e.first < key; });
    if (it == charmap.entries.end() || it->first != c) return std::nullopt;
    return it->second;
}

// Rebuilds the segments as a FreeType outline and renders it into the grid through collect_spans.
// A zero or oversized side gives an empty vector; an outline with no points or too many gives a
// full-sized grid of zeros.
std::vector<float> rasterize_outline(std::span<const OutlineSegment> segments, uint32_t width, uint32_t height) {
    // FreeType's spans hold 16-bit positions and its outlines 26.6 coordinates:
    // a grid beyond that cannot be rendered, so it stays uncovered (and empty).
    constexpr uint32_t max_side = 32767;
    if (width == 0 || height == 0 || width > max_side || height > max_side) return {};
    std::vector<float> coverage(static_cast<size_t>(width) * height, 0.0f);
    FT_Library library = raster_library();
    if (!library) return coverage;

    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contours;
    // With height 10, the point (1.5, 2) becomes (96, 512): 1.5 * 64 and (10 - 2) * 64.
    auto to_ft = [height](OutlinePoint p) {
        // Flip to y up and convert to 26.6 fixed point.
        return FT_Vector{static_cast<FT_Pos>(std::lround(p.x * 64.0f)),
                         static_cast<FT_Pos>(std::lround((static_cast<float>(height) - p.y) * 64.0f))};
    };
    auto add = [&](OutlinePoint p, char tag) {
        points.push_back(to_ft(p));
        tags.push_back(tag);
    };
    size_t contour_start = 0;
    // Records the index of the contour's last point, as FreeType expects. A square drawn as a Move
    // and four Lines has five points; the last repeats the start and is dropped, leaving end index
    // 3. Only an on-curve point may go, since a control point at the start position still shapes
    // the curve.
    auto close_contour = [&] {
        if (points.size() <= contour_start) return;
        // The closing line back to the start is implied by FreeType's outlines.
        if (points.size() - contour_start > 1 && tags.back() == FT_CURVE_TAG_ON &&
            points.back().x == points[contour_start].x && points.back().y == points[contour_start].y) {
            points.pop_back();
            tags.pop_back();
        }
        contours.push_back(static_cast<short>(points.size() - 1));
    };
    for (const OutlineSegment& s : segments) {
        switch (s.kind) {
        case SegmentKind::Move:
            // The previous contour must be closed before the new start is taken, because closing
            // may remove a point.
            close_contour();
            contour_start = points.size();
            add(s.p[0], FT_CURVE_TAG_ON);
            break;
        case SegmentKind::Line:
            add(s.p[0], FT_CURVE_TAG_ON);
            break;
        case SegmentKind::Quad:
            add(s.p[0], FT_CURVE_TAG_CONIC);
            add(s.p[1], FT_CURVE_TAG_ON);
            break;
        case SegmentKind::Cubic:
            add(s.p[0], FT_CURVE_TAG_CUBIC);
            add(s.p[1], FT_CURVE_TAG_CUBIC);
            add(s.p[2], FT_CURVE_TAG_ON);
            break;
        }
    }
    // No Move follows the last contour, so it is closed here.
    close_contour();
    // Point indices are shorts in FT_Outline. Contour ends that no longer fitted are discarded by
    // this return, and contours cannot outnumber points.
    if (points.empty() || points.size() > static_cast<size_t>(std::numeric_limits<short>::max())) return coverage;

    FT_Outline outline{};
    outline.n_contours = static_cast<short>(contours.size());
    outline.n_points = static_cast<short>(points.size());
    // The outline only borrows the three vectors, so they must not change before the render
    // returns.
    outline.points = points.data();
    outline.tags = tags.data();
    outline.contours = contours.data();
    outline.flags = FT_OUTLINE_NONE;

    SpanTarget target{&coverage, width, height};
    FT_Raster_Params params{};
    params.source = &outline;
    // Direct mode sends spans to the callback instead of filling a bitmap, and the clip flag puts
    // clip_box to use, which is in whole pixels and not 26.6.
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = collect_spans;
    params.user = &target;
    params.clip_box = {0, 0, static_cast<FT_Pos>(width), static_cast<FT_Pos>(height)};
    FT_Outline_Render(library, &outline, &params);
    return coverage;
}
