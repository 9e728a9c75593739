#pragma once
// The small vector icons painted on the toolbar's buttons, each drawn from a
// few constants relative to the button's centre.
#include <array>
#include <cstdint>
#include <optional>

#include <imgui.h>

#include "editor/mod/editor_app.hpp"
#include "image.hpp"

enum class ActionIcon : uint8_t {
    Undo = 0,
    Redo = 1,
    Copy = 2,
    Save = 3,
    SaveAs = 4,
    Close = 5,
    NewScreenshot = 6,
};

// Indexed by ActionIcon.
inline constexpr std::array<Rgb, 7> ACTION_ICON_COLOURS{{
    {130, 170, 235},
    {130, 170, 235},
    {100, 170, 255},
    {100, 200, 120},
    {100, 200, 120},
    {235, 90, 90},
    {70, 200, 200},
}};

inline constexpr float ICON_STROKE_WIDTH = 1.8f;
// The unit square ends this far inside the button's edge: h = 9 for 32 points.
inline constexpr float ICON_INSET = 7.0f;
inline constexpr float MARKER_BAND_WIDTH = 9.0f;
inline constexpr float PLUS_STROKE_WIDTH = 2.2f;
// The "T" of the Text tool, relative to the button width.
inline constexpr float TEXT_ICON_FONT_RATIO = 0.62f;

// A unit point (u, v) stands for (c.x + h u, c.y + h v); v grows downwards.
struct IconFrame {
    ImVec2 c{0, 0};
    float h = 0;
    ImVec2 at(float u, float v) const { return ImVec2(c.x + h * u, c.y + h * v); }
};
IconFrame icon_frame(ImVec2 min, ImVec2 max);

struct IconStroke {
    float width = ICON_STROKE_WIDTH;
    ImU32 colour = 0;
};

// The tool's own opaque colour; none for Select, Text and Emoji.
std::optional<Rgb> tool_icon_colour(Tool tool);

// A straight-alpha colour whose premultiplied channels are each replaced by
// trunc(channel x factor + 0.5), back in straight alpha.
ImU32 scale_premultiplied(ImU32 colour, float factor);
// The Marker's translucent band: the icon colour scaled by 0.4.
ImU32 marker_band_colour(ImU32 colour);

std::array<ImVec2, 17> pen_icon_points(ImVec2 c, float h);
std::array<ImVec2, 33> ellipse_icon_points(ImVec2 c, float h);
// Unit points of the Undo arc (d = 1) or the Redo arc (d = -1).
std::array<ImVec2, 15> undo_arrow_points(float d);

// Any tool but Emoji. `font` is the proportional face for the "T" (the
// current ImGui font when null).
void paint_tool_icon(ImDrawList& painter, Tool tool, ImVec2 min, ImVec2 max, ImU32 colour, ImFont* font = nullptr);
void paint_action_icon(ImDrawList& painter, ActionIcon kind, ImVec2 min, ImVec2 max, ImU32 colour);
// The floppy disk of Save and Save as..., scaled by s and moved by (ox, oy)
// in unit coordinates.
void paint_save_icon(ImDrawList& painter, const IconFrame& frame, const IconStroke& stroke, float s, float ox, float oy);
