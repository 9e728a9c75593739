/*
 * Draws the annotations with ImGui draw lists, converting stored image coordinates to screen
 * points through CanvasGeometry on every call. paint_annotations first requests the emoji
 * textures, then paints the shapes in list order with the unfinished drawing on top, and finally
 * the emoji preview and the selection box. Pen and marker strokes are built as triangle meshes,
 * while the other kinds use ImGui's own lines, paths, images and text.
 */
#include "editor/mod/paint.hpp"

#include <algorithm>
#include <cmath>

#include "editor/mod/editor_app.hpp"
#include "editor/mod/emoji_texture.hpp"
#include "editor/mod/stroke_mesh.hpp"
#include "editor/shapes/font.hpp"
#include "numeric.hpp"
#include "platform/gui/gui.hpp"

namespace {

// 102 / 255 is an opacity of 0.4.
constexpr uint8_t MARKER_ALPHA = 102;
constexpr uint8_t PREVIEW_ALPHA = 150;
constexpr ImU32 SELECTION_COLOR = IM_COL32(70, 140, 255, 255);
constexpr float SELECTION_MARGIN = 3.0f;
constexpr float SELECTION_WIDTH = 1.5f;
constexpr float SELECTION_ROUNDING = 2.0f;
constexpr size_t MIN_ELLIPSE_SEGMENTS = 24;
constexpr size_t MAX_ELLIPSE_SEGMENTS = 200;
constexpr float TAU = 6.2831855f;

// A shape's colour supplies only red, green and blue; opacity comes from the caller.
ImU32 shape_color(const Shape& shape, uint8_t alpha = 255) {
    return IM_COL32(shape.color[0], shape.color[1], shape.color[2], alpha);
}

ImVec2 component_min(ImVec2 a, ImVec2 b) { return ImVec2(std::min(a.x, b.x), std::min(a.y, b.y)); }
ImVec2 component_max(ImVec2 a, ImVec2 b) { return ImVec2(std::max(a.x, b.x), std::max(a.y, b.y)); }

// Leaves the path open, so a closed outline must repeat its first point at the end.
void polyline(ImDrawList* draw, const std::vector<ImVec2>& points, ImU32 color, float width) {
    draw->AddPolyline(points.data(), static_cast<int>(points.size()), color, ImDrawFlags_None, width);
}

// A freehand stroke: round ends and joins at the full width, whatever points
// repeat (ImGui's polyline doubles its width next to a zero-length segment).
void round_stroke(ImDrawList* draw, const std::vector<ImVec2>& points, ImU32 color, float width) {
    // The fringe of ImGui's own antialiased shapes.
    const float fringe = draw->_FringeScale;
    // The fringe straddles the nominal edge: for width 6 and fringe 1 the mesh is solid to radius
    // 2.5 and fades out at 3.5.
    StrokeMesh mesh = round_stroke_mesh(points, width, fringe);
    // A stroke thinner than its fringe fades instead, as ImGui's lines do.
    float fade = std::min(width / std::max(fringe, 1e-3f), 1.0f);
    // Fading scales the colour's own alpha: width 0.5 with fringe 1 gives a fade of 0.5, so a
    // marker's 102 becomes 51.
    ImU32 alpha = (color >> IM_COL32_A_SHIFT) & 0xFF;
    ImU32 solid = (color & ~IM_COL32_A_MASK) |
                  (static_cast<ImU32>(std::lround(static_cast<float>(alpha) * fade)) << IM_COL32_A_SHIFT);
    // Keeps the colour and drops only the alpha, so that interpolation across the fringe does not
    // shift towards black.
    ImU32 faded = color & ~IM_COL32_A_MASK;
    // The draw list samples the font texture for solid shapes too; its white pixel leaves the
    // vertex colours unchanged.
    ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    auto col = [&](const StrokeVertex& v) { return v.opacity > 0 ? solid : faded; };

    constexpr size_t MAX_INDEXED = 60000; // vertices that 16-bit indices reach
    if (mesh.vertices.size() <= MAX_INDEXED) {
        draw->PrimReserve(static_cast<int>(mesh.indices.size()), static_cast<int>(mesh.vertices.size()));
        // Read after PrimReserve, which may start a new vertex offset and reset the index, and
        // before PrimWriteVtx, which advances it.
        auto base = static_cast<uint32_t>(draw->_VtxCurrentIdx);
        for (uint32_t i : mesh.indices) draw->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
        for (const StrokeVertex& v : mesh.vertices) draw->PrimWriteVtx(v.pos, uv, col(v));
        return;
    }
    // A very long stroke: its triangles one by one, in parts.
    constexpr size_t PART = 3 * 8192;
    // Each index gets a vertex of its own here, so a part needs at most 24576 vertices and fits
    // 16-bit indices. PART is a multiple of 3 so that no triangle is split: 60000 indices go out
    // as 24576, 24576 and 10848.
    for (size_t first = 0; first < mesh.indices.size(); first += PART) {
        size_t count = std::min(PART, mesh.indices.size() - first);
        draw->PrimReserve(static_cast<int>(count), static_cast<int>(count));
        auto base = static_cast<uint32_t>(draw->_VtxCurrentIdx);
        for (size_t k = 0; k < count; ++k) {
            const StrokeVertex& v = mesh.vertices[mesh.indices[first + k]];
            draw->PrimWriteIdx(static_cast<ImDrawIdx>(base + k));
            draw->PrimWriteVtx(v.pos, uv, col(v));
        }
    }
}

// A rectangle outline with the stroke centred on its edges (ImGui's AddRect
// moves the edges half a pixel inwards).
void stroke_rect(ImDrawList* draw, ImVec2 min, ImVec2 max, ImU32 color, float width, float rounding = 0) {
    draw->PathRect(min, max, rounding);
    draw->PathStroke(color, ImDrawFlags_Closed, width);
}

// For text, shape.width is the font size. Lines are broken using the unscaled size and box width,
// and only the result is scaled, so zooming does not move the line breaks.
void paint_text(ImDrawList* draw, Gui& gui, const Shape& shape, ImVec2 top_left, float s) {
    std::optional<float> box;
    if (has_box_width(shape)) box = shape.points[1].x - shape.points[0].x;
    float font_size = shape.width * s;
    float step = line_height(shape.width) * s;
    ImFont* font = gui.font(FontKind::Monospace, font_size);
    gui.want_monospace_glyphs(shape.text);
    std::vector<std::string> lines = text_lines(shape.text, shape.width, box);
    for (size_t k = 0; k < lines.size(); ++k) {
        // A blank line draws nothing but still counts in k, so the line after it keeps its place
        // two steps below the line before it.
        if (lines[k].empty()) continue;
        ImVec2 at(top_left.x, top_left.y + static_cast<float>(k) * step);
        draw->AddText(font, font_size, at, shape_color(shape), lines[k].data(), lines[k].data() + lines[k].size());
    }
}

void paint_shape(ImDrawList* draw, Gui& gui, EditorApp& app, const CanvasGeometry& g, const Shape& shape) {
    // The calls to front() and back() below need at least one point.
    if (shape.points.empty()) return;
    float w = shape.width * g.scale;
    ImVec2 first = to_screen(g, shape.points.front());
    ImVec2 last = to_screen(g, shape.points.back());
    // A lambda, so that only the freehand kinds pay for converting the whole point list.
    auto screen_points = [&] {
        std::vector<ImVec2> out;
        out.reserve(shape.points.size());
        for (Point p : shape.points) out.push_back(to_screen(g, p));
        return out;
    };

    switch (shape.kind) {
    case ShapeKind::Pen:
        // The round ends are the discs at the first and the last point.
        round_stroke(draw, screen_points(), shape_color(shape), w);
        break;
    case ShapeKind::Line:
        draw->AddLine(first, last, shape_color(shape), w);
        break;
    case ShapeKind::Arrow: {
        draw->AddLine(first, last, shape_color(shape), w);
        // The head is worked out in image coordinates with the unscaled width and then converted,
        // so it keeps its proportions to the shaft at any zoom.
        auto head = arrow_head(shape.points.front(), shape.points.back(), shape.width);
        draw->AddLine(last, to_screen(g, head[0]), shape_color(shape), w);
        draw->AddLine(last, to_screen(g, head[1]), shape_color(shape), w);
        break;
    }
    case ShapeKind::Rect:
        // The two points may be any opposite corners, depending on the direction of the drag, so
        // they are sorted first.
        stroke_rect(draw, component_min(first, last), component_max(first, last), shape_color(shape), w);
        break;
    case ShapeKind::Ellipse: {
        ImVec2 lo = component_min(first, last);
        ImVec2 hi = component_max(first, last);
        float rx = (hi.x - lo.x) / 2;
        float ry = (hi.y - lo.y) / 2;
        polyline(draw,
                 ellipse_outline_points(ellipse_segments(rx, ry), (lo.x + hi.x) / 2, (lo.y + hi.y) / 2, rx, ry),
                 shape_color(shape), w);
        break;
    }
    case ShapeKind::Marker:
        // Round ends as in the saved image, drawn as one surface so that the
        // translucent colour does not build up where the stroke's parts meet.
        round_stroke(draw, screen_points(), shape_color(shape, MARKER_ALPHA), w);
        break;
    case ShapeKind::Text:
        paint_text(draw, gui, shape, first, g.scale);
        break;
    case ShapeKind::Emoji: {
        // Only looks the texture up; paint_annotations has asked for it beforehand. If there is
        // none the emoji is left out for this frame. The image is a square of side w centred on
        // the shape's first point.
        auto found = app.emoji_textures.find(shape.text);
        if (found == app.emoji_textures.end()) break;
        ImVec2 half(w / 2, w / 2);
        draw->AddImage(found->second.id(), ImVec2(first.x - half.x, first.y - half.y),
                       ImVec2(first.x + half.x, first.y + half.y));
        break;
    }
    }
}

} // namespace

// The result points into `shapes` and at `drawing`, so it holds only while neither is changed or
// moved. With three shapes and edited = 1 it yields shapes 0 and 2, then the drawing.
std::vector<const Shape*> shapes_to_paint(const std::vector<Shape>& shapes, std::optional<size_t> edited,
                                          const Shape* drawing) {
    std::vector<const Shape*> out;
    out.reserve(shapes.size() + 1);
    for (size_t i = 0; i < shapes.size(); ++i) {
        if (edited && *edited == i) continue;
        out.push_back(&shapes[i]);
    }
    if (drawing) out.push_back(drawing);
    return out;
}

// Repeats are kept: an emoji placed twice is listed twice.
std::vector<std::string> emoji_shape_strings(const std::vector<Shape>& shapes, const Shape* drawing) {
    std::vector<std::string> out;
    for (const Shape& shape : shapes) {
        if (shape.kind == ShapeKind::Emoji) out.push_back(shape.text);
    }
    if (drawing && drawing->kind == ShapeKind::Emoji) out.push_back(drawing->text);
    return out;
}

// n must be at least 1, as 0 would divide zero by zero. The loop includes i = n, whose angle is a
// full turn; that extra point closes the outline for the open polyline.
std::vector<ImVec2> ellipse_outline_points(size_t n, float cx, float cy, float rx, float ry) {
    std::vector<ImVec2> out;
    out.reserve(n + 1);
    for (size_t i = 0; i <= n; ++i) {
        float a = static_cast<float>(i) / static_cast<float>(n) * TAU;
        out.emplace_back(cx + rx * std::cos(a), cy + ry * std::sin(a));
    }
    return out;
}

// One segment per point of the radii's sum, within limits: radii 50 and 30 give 80 segments, 5 and
// 5 give 24, and 300 and 200 give 200.
size_t ellipse_segments(float rx, float ry) {
    return std::clamp(saturate_cast<size_t>(rx + ry), MIN_ELLIPSE_SEGMENTS, MAX_ELLIPSE_SEGMENTS);
}

void paint_annotations(ImDrawList* draw, Gui& gui, EditorApp& app, const CanvasGeometry& g,
                       std::optional<ImVec2> hover) {
    const Shape* drawing = app.drawing ? &*app.drawing : nullptr;
    const auto& shapes = app.history.shapes;
    // The returned ids are dropped; the calls are here so that paint_shape can find the textures
    // in app.emoji_textures.
    for (const std::string& emoji : emoji_shape_strings(shapes, drawing)) emoji_texture(app, gui, emoji);

    std::optional<size_t> edited;
    // Only an edit of an existing text hides a shape; a text being newly typed has no list entry
    // to skip.
    if (app.text_edit && app.text_edit->target.kind == TextTarget::Existing) edited = app.text_edit->target.index;
    for (const Shape* shape : shapes_to_paint(shapes, edited, drawing)) paint_shape(draw, gui, app, g, *shape);

    if (app.tool == Tool::Emoji) {
        // Requested even while the pointer is elsewhere; hovering only decides whether the preview
        // is drawn.
        std::optional<ImTextureID> preview = emoji_texture(app, gui, app.current_emoji);
        if (hover && preview) {
            float half = app.widths[7] * g.scale / 2;
            draw->AddImage(*preview, ImVec2(hover->x - half, hover->y - half), ImVec2(hover->x + half, hover->y + half),
                           ImVec2(0, 0), ImVec2(1, 1), IM_COL32(255, 255, 255, PREVIEW_ALPHA));
        }
    }

    // The bounds check covers an index that no longer matches the list; no box is drawn then.
    if (app.selected && *app.selected < shapes.size()) {
        Rect b = shape_bounds(shapes[*app.selected]);
        ImVec2 lo = to_screen(g, Point{b.min_x, b.min_y});
        ImVec2 hi = to_screen(g, Point{b.max_x, b.max_y});
        // Grown by the margin, and by half the stroke so the stroke lies outside.
        float grow = SELECTION_MARGIN + SELECTION_WIDTH / 2;
        // The growth is 3 + 0.75 = 3.75 screen points at any zoom, which puts the stroke's inner
        // edge exactly 3 points outside the shape's bounds.
        stroke_rect(draw, ImVec2(lo.x - grow, lo.y - grow), ImVec2(hi.x + grow, hi.y + grow), SELECTION_COLOR,
                    SELECTION_WIDTH, SELECTION_ROUNDING);
    }
}
