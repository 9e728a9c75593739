#pragma once
// The area-selection overlay of an area capture: the frozen screen, darkened
// outside the dragged area, cropped on release.
#include <cstdint>
#include <functional>
#include <string>

#include <imgui.h>

struct EditorApp;
class Gui;

// Alpha of the black laid over the screen outside the selection.
inline constexpr uint8_t OVERLAY_DIM_ALPHA = 130;

// Points of the overlay rectangle.
struct OverlayRect {
    ImVec2 min{0, 0};
    ImVec2 max{0, 0};
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
};

struct CropRect {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const CropRect&) const = default;
};

// The rectangle spanned by two corners, whichever way the drag went.
OverlayRect selection_rect(ImVec2 a, ImVec2 b);
// "{w} × {h}": the selection's size in image pixels, sx and sy pixels per point.
std::string selection_label(const OverlayRect& sel, float sx, float sy);
// Image pixels of a selection over the panel `r` that shows the W x H image.
CropRect crop_for_selection(const OverlayRect& sel, const OverlayRect& r, uint32_t image_width,
                            uint32_t image_height);

struct EditorPlacement {
    ImVec2 inner_size{0, 0};
    ImVec2 outer_position{0, 0};
};
// What the editor lays around the crop beyond the fixed height for one toolbar
// row and the status line, so that the crop can show pixel for pixel: the
// canvas frame's margins either side, and the further lines of a toolbar that
// wraps in a narrow window.
struct EditorChrome {
    float side_margins = 0;
    std::function<float(float inner_width)> toolbar_extra_height; // none: one row
};
// Where the editor window goes after the crop (points).
EditorPlacement editor_placement(const OverlayRect& sel, const OverlayRect& r, const CropRect& crop,
                                 float pixels_per_point, int32_t origin_x, int32_t origin_y,
                                 const EditorChrome& chrome = {});

// The contents of the overlay's panel for one frame.
void show_area_selection(EditorApp& app, Gui& gui);
