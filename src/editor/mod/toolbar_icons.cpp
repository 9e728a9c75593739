/*
 * Paints the toolbar's icons as vector strokes on an ImGui draw list. A button's rectangle is
 * first turned into an IconFrame, and the shapes are given in its unit coordinates, so positions
 * scale with the button while stroke widths stay fixed in points. Both entry points pick the shape
 * by a switch and take the colour from the caller; tool_icon_colour only offers one. Nothing is
 * kept between calls.
 */
#include "editor/mod/toolbar_icons.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/gui/gui.hpp"

namespace {

constexpr float TWO_PI = 2.0f * std::numbers::pi_v<float>;

void segment(ImDrawList& painter, const IconFrame& f, ImVec2 a, ImVec2 b, const IconStroke& stroke) {
    painter.AddLine(f.at(a.x, a.y), f.at(b.x, b.y), stroke.colour, stroke.width);
}

// N is deduced from the array, so the point count cannot disagree with the data. `unit` must hold
// unit coordinates: points already in screen space would be mapped twice.
template <size_t N>
void polyline(ImDrawList& painter, const IconFrame& f, const std::array<ImVec2, N>& unit, const IconStroke& stroke,
              ImDrawFlags flags = ImDrawFlags_None) {
    std::array<ImVec2, N> screen;
    for (size_t i = 0; i < N; ++i) screen[i] = f.at(unit[i].x, unit[i].y);
    painter.AddPolyline(screen.data(), static_cast<int>(N), stroke.colour, flags, stroke.width);
}

// Corner radius 1, the stroke centred on the outline (ImGui's AddRect would
// move it half a point inwards).
void rect_outline(ImDrawList& painter, const IconFrame& f, ImVec2 a, ImVec2 b, const IconStroke& stroke) {
    ImVec2 p = f.at(a.x, a.y), q = f.at(b.x, b.y);
    // PathRect gets its smaller corner first, whichever two opposite corners the caller names. It
    // only adds to the draw list's current path.
    painter.PathRect(ImVec2(std::min(p.x, q.x), std::min(p.y, q.y)), ImVec2(std::max(p.x, q.x), std::max(p.y, q.y)),
                     1.0f);
    // PathStroke draws the path and clears it, so the next outline starts from an empty one.
    painter.PathStroke(stroke.colour, ImDrawFlags_Closed, stroke.width);
}

// The head is built on the arc's first point. With d = 1 the tip is (-0.7, 0.2) and the wings end
// at (-1.02, -0.05) and (-0.38, -0.05), so it points down; d = -1 mirrors it all to the right.
void paint_undo_redo(ImDrawList& painter, const IconFrame& f, const IconStroke& stroke, float d) {
    std::array<ImVec2, 15> arc = undo_arrow_points(d);
    polyline(painter, f, arc, stroke);
    float p = arc[0].x, q = arc[0].y, k = 0.32f * d;
    polyline(painter, f, std::array<ImVec2, 3>{{{p - k, q - 0.25f}, {p, q}, {p + k, q - 0.25f}}}, stroke);
}

} // namespace

// The scale comes from the width alone, so the unit square only fits a button at least as high as
// it is wide. A width below twice ICON_INSET (14 points) makes h negative and turns the icon
// upside down.
IconFrame icon_frame(ImVec2 min, ImVec2 max) {
    return IconFrame{ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2), (max.x - min.x) / 2 - ICON_INSET};
}

std::optional<Rgb> tool_icon_colour(Tool tool) {
    switch (tool) {
    case Tool::Pen:
        return Rgb{245, 150, 60};
    case Tool::Line:
        return Rgb{120, 190, 255};
    case Tool::Arrow:
        return Rgb{240, 90, 90};
    case Tool::Rect:
        return Rgb{100, 200, 130};
    case Tool::Ellipse:
        return Rgb{185, 135, 245};
    case Tool::Marker:
        return Rgb{245, 205, 60};
    case Tool::Text:
    case Tool::Emoji:
    case Tool::Select:
        break;
    }
    // The caller has to choose a colour itself for the tools without one.
    return std::nullopt;
}

// For an opaque 245 and factor 0.4 the channel becomes 98 and alpha 102; back in straight alpha
// that is 98 * 255 / 102 = 245, so the hue stays and only the opacity drops. Keep the factor
// within 0 to 1, as the cast to uint8_t does not clamp.
ImU32 scale_premultiplied(ImU32 colour, float factor) {
    auto channel = [&](int shift) { return static_cast<float>((colour >> shift) & 0xFF); };
    float a = channel(IM_COL32_A_SHIFT);
    auto scaled = [&](float premultiplied) {
        return static_cast<uint8_t>(std::trunc(premultiplied * factor + 0.5f));
    };
    auto premultiply = [&](int shift) { return std::round(channel(shift) * a / 255.0f); };
    return straight_from_premultiplied(scaled(premultiply(IM_COL32_R_SHIFT)), scaled(premultiply(IM_COL32_G_SHIFT)),
                                       scaled(premultiply(IM_COL32_B_SHIFT)), scaled(a));
}

ImU32 marker_band_colour(ImU32 colour) { return scale_premultiplied(colour, 0.4f); }

// One and a half sine periods from u = -0.95 to 0.95 in steps of 1/16. The middle point, i = 8,
// has sin(1.5 pi) = -1 and so is a crest at v = -0.45.
std::array<ImVec2, 17> pen_icon_points(ImVec2 c, float h) {
    std::array<ImVec2, 17> out;
    for (size_t i = 0; i < out.size(); ++i) {
        float t = static_cast<float>(i) * 0.0625f;
        float u = 1.9f * t - 0.95f;
        float v = 0.45f * std::sin(t * TWO_PI * 1.5f);
        out[i] = ImVec2(c.x + h * u, c.y + h * v);
    }
    return out;
}

// The 33rd point falls on the first again after a full turn, which closes the outline without
// ImDrawFlags_Closed.
std::array<ImVec2, 33> ellipse_icon_points(ImVec2 c, float h) {
    std::array<ImVec2, 33> out;
    for (size_t i = 0; i < out.size(); ++i) {
        float a = static_cast<float>(i) * (1.0f / 32.0f) * TWO_PI;
        out[i] = ImVec2(c.x + h * 0.95f * std::cos(a), c.y + h * 0.7f * std::sin(a));
    }
    return out;
}

// The angle runs from pi to 2 pi, where the sine is negative, so the arc bulges upwards. For d = 1
// it goes from (-0.7, 0.2) over (0.05, -0.45) to (0.8, 0.2). paint_undo_redo relies on the first
// point being the arrow's end.
std::array<ImVec2, 15> undo_arrow_points(float d) {
    std::array<ImVec2, 15> out;
    for (size_t i = 0; i < out.size(); ++i) {
        float a = (static_cast<float>(i) / 14.0f + 1.0f) * std::numbers::pi_v<float>;
        out[i] = ImVec2(d * (0.75f * std::cos(a) + 0.05f), 0.65f * std::sin(a) + 0.2f);
    }
    return out;
}

void paint_tool_icon(ImDrawList& painter, Tool tool, ImVec2 min, ImVec2 max, ImU32 colour, ImFont* font) {
    IconFrame f = icon_frame(min, max);
    IconStroke stroke{ICON_STROKE_WIDTH, colour};
    switch (tool) {
    case Tool::Select:
        polyline(painter, f,
                 std::array<ImVec2, 7>{{{-0.6f, -0.95f},
                                        {-0.6f, 0.75f},
                                        {-0.2f, 0.4f},
                                        {0.1f, 1.0f},
                                        {0.4f, 0.85f},
                                        {0.1f, 0.3f},
                                        {0.6f, 0.3f}}},
                 stroke, ImDrawFlags_Closed);
        break;
    case Tool::Pen: {
        // These points are already in screen coordinates, so they go straight to AddPolyline and
        // not through polyline().
        std::array<ImVec2, 17> points = pen_icon_points(f.c, f.h);
        painter.AddPolyline(points.data(), static_cast<int>(points.size()), colour, ImDrawFlags_None, stroke.width);
        break;
    }
    case Tool::Line:
        segment(painter, f, {-0.85f, 0.85f}, {0.85f, -0.85f}, stroke);
        break;
    case Tool::Arrow:
        // The shaft and both barbs share the tip at (0.85, -0.85).
        segment(painter, f, {-0.85f, 0.85f}, {0.85f, -0.85f}, stroke);
        segment(painter, f, {0.85f, -0.85f}, {0.85f, -0.2f}, stroke);
        segment(painter, f, {0.85f, -0.85f}, {0.2f, -0.85f}, stroke);
        break;
    case Tool::Rect:
        rect_outline(painter, f, {-0.9f, -0.65f}, {0.9f, 0.65f}, stroke);
        break;
    case Tool::Ellipse: {
        std::array<ImVec2, 33> points = ellipse_icon_points(f.c, f.h);
        painter.AddPolyline(points.data(), static_cast<int>(points.size()), colour, ImDrawFlags_None, stroke.width);
        break;
    }
    case Tool::Marker:
        segment(painter, f, {-0.7f, 0.35f}, {0.7f, -0.35f}, IconStroke{MARKER_BAND_WIDTH, marker_band_colour(colour)});
        segment(painter, f, {-0.9f, 0.95f}, {0.9f, 0.95f}, stroke);
        break;
    case Tool::Text: {
        if (!font) font = ImGui::GetFont();
        float size = TEXT_ICON_FONT_RATIO * (max.x - min.x);
        // FLT_MAX and 0 mean no width limit and no wrapping, so this is the plain size of the
        // glyph.
        ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, "T");
        // AddText wants the top-left corner, hence half the extent is taken off the centre.
        painter.AddText(font, size, ImVec2(f.c.x - extent.x / 2, f.c.y - extent.y / 2), colour, "T");
        break;
    }
    case Tool::Emoji:
        break; // its button shows the emoji's picture
    }
}

// Only the geometry follows s; the stroke keeps its width, so a smaller disk looks relatively
// bolder.
void paint_save_icon(ImDrawList& painter, const IconFrame& f, const IconStroke& stroke, float s, float ox, float oy) {
    rect_outline(painter, f, {ox - 0.85f * s, oy - 0.85f * s}, {ox + 0.85f * s, oy + 0.85f * s}, stroke);
    rect_outline(painter, f, {ox - 0.5f * s, oy - 0.85f * s}, {ox + 0.4f * s, oy - 0.3f * s}, stroke);
    rect_outline(painter, f, {ox - 0.5f * s, oy + 0.1f * s}, {ox + 0.5f * s, oy + 0.85f * s}, stroke);
}

void paint_action_icon(ImDrawList& painter, ActionIcon kind, ImVec2 min, ImVec2 max, ImU32 colour) {
    IconFrame f = icon_frame(min, max);
    IconStroke stroke{ICON_STROKE_WIDTH, colour};
    switch (kind) {
    case ActionIcon::Undo:
        paint_undo_redo(painter, f, stroke, 1.0f);
        break;
    case ActionIcon::Redo:
        paint_undo_redo(painter, f, stroke, -1.0f);
        break;
    case ActionIcon::Copy:
        rect_outline(painter, f, {-0.75f, -0.35f}, {0.3f, 0.9f}, stroke);
        // The rear sheet is left open: it starts on the front sheet's top edge and ends on its
        // right edge, so no line crosses the front sheet.
        polyline(painter, f,
                 std::array<ImVec2, 5>{{{-0.3f, -0.35f}, {-0.3f, -0.9f}, {0.75f, -0.9f}, {0.75f, 0.5f}, {0.3f, 0.5f}}},
                 stroke);
        break;
    case ActionIcon::Save:
        paint_save_icon(painter, f, stroke, 1.0f, 0.0f, 0.0f);
        break;
    case ActionIcon::SaveAs: {
        // At 0.8 and moved by -0.15 the disk spans -0.83 to 0.53 both ways, which leaves the lower
        // right corner to the plus centred on (0.775, 0.85).
        paint_save_icon(painter, f, stroke, 0.8f, -0.15f, -0.15f);
        IconStroke plus{PLUS_STROKE_WIDTH, colour};
        segment(painter, f, {0.55f, 0.85f}, {1.0f, 0.85f}, plus);
        segment(painter, f, {0.775f, 0.62f}, {0.775f, 1.08f}, plus);
        break;
    }
    case ActionIcon::Close:
        polyline(painter, f, std::array<ImVec2, 2>{{{-0.7f, -0.7f}, {0.7f, 0.7f}}}, stroke);
        polyline(painter, f, std::array<ImVec2, 2>{{{0.7f, -0.7f}, {-0.7f, 0.7f}}}, stroke);
        break;
    case ActionIcon::NewScreenshot:
        rect_outline(painter, f, {-0.9f, -0.45f}, {0.9f, 0.8f}, stroke);
        polyline(painter, f, std::array<ImVec2, 4>{{{-0.4f, -0.45f}, {-0.25f, -0.8f}, {0.25f, -0.8f}, {0.4f, -0.45f}}},
                 stroke);
        // A segment count of 0 lets ImGui choose one to suit the radius.
        painter.AddCircle(f.at(0.0f, 0.18f), 0.4f * f.h, colour, 0, stroke.width);
        break;
    }
}
