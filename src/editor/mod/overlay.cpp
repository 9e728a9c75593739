/*
 * Runs the area selection in immediate mode: on each frame show_area_selection reads the pointer,
 * draws the captured screen and either dims around the dragged rectangle or shows a hint. What
 * must outlast a frame, the drag's start in app.mode and the last pointer in app.overlay_pointer,
 * lives in EditorApp. Releasing a large enough drag maps the rectangle from panel points to image
 * pixels, stores that crop as app.image and sends commands turning the overlay into a normal
 * window near the selection.
 */
#include "editor/mod/overlay.hpp"

#include <algorithm>
#include <cfloat>
#include <string>

#include "editor/mod/editor_app.hpp"
#include "editor/mod/toolbar.hpp"
#include "numeric.hpp"
#include "platform/gui/gui.hpp"
#include "platform/image_codec.hpp"

namespace {

constexpr ImU32 DIM_COLOR = IM_COL32(0, 0, 0, OVERLAY_DIM_ALPHA);
constexpr ImU32 WHITE = IM_COL32(255, 255, 255, 255);
constexpr float OUTLINE_WIDTH = 1.5f;
constexpr float LABEL_SIZE = 14.0f;
constexpr float LABEL_GAP = 6.0f;
constexpr float HINT_SIZE = 20.0f;
constexpr const char* HINT = "Drag to select an area \u2014 Esc to cancel";
constexpr float MIN_SELECTION = 3.0f; // points; the area must be larger
// The share applies after the cap, and the minimum wins last: a panel 1920 points wide allows 1700
// * 0.85 = 1445, one of 700 gives 595 and so 640.
constexpr float MAX_EDITOR_WIDTH = 1700, EDITOR_WIDTH_SHARE = 0.85f, MIN_EDITOR_WIDTH = 640;
constexpr float MAX_EDITOR_HEIGHT = 1000, EDITOR_HEIGHT_SHARE = 0.8f, MIN_EDITOR_HEIGHT = 320;
constexpr float EDITOR_CHROME_HEIGHT = 130; // toolbar and status line around the crop
constexpr float ABOVE_SELECTION = 60;
const ImVec2 MIN_EDITOR_POSITION{0, 30};

// Goes through saturate_cast because a selection dragged past the panel's left or top edge gives a
// negative offset, and a plain cast of a negative float to an unsigned type is undefined.
uint32_t rounded_pixels(float points, float per_point) {
    return saturate_cast<uint32_t>(round_half_away(points * per_point));
}

// Draws nothing for an empty or inverted rectangle, which a strip beside the selection becomes
// once the selection touches or passes that edge of the panel.
void fill(ImDrawList* draw, ImVec2 min, ImVec2 max) {
    if (max.x > min.x && max.y > min.y) draw->AddRectFilled(min, max, DIM_COLOR);
}

// Text in the proportional face at `size` points.
void draw_text(Gui& gui, ImDrawList* draw, float size, ImVec2 top_left, const std::string& text) {
    draw->AddText(gui.font(FontKind::Proportional, size), size, top_left, WHITE, text.c_str());
}

// FLT_MAX and a wrap width of 0 measure the text unclipped and unwrapped, as draw_text draws it.
ImVec2 text_size(Gui& gui, float size, const std::string& text) {
    return gui.font(FontKind::Proportional, size)->CalcTextSizeA(size, FLT_MAX, 0, text.c_str());
}

// Cuts the crop out of full_image into app.image, leaving full_image itself as captured.
void crop_and_edit(EditorApp& app, Gui& gui, const OverlayRect& sel, const OverlayRect& r) {
    CropRect crop = crop_for_selection(sel, r, app.full_image.width, app.full_image.height);
    app.image = crop_image(app.full_image, crop.x, crop.y, crop.width, crop.height);
    app.mode = {EditorMode::Annotate};
    upload_shot_texture(app, gui);

    // The wrap height goes in as a function because it depends on the window width, which
    // editor_placement has yet to work out.
    const EditorChrome chrome{.side_margins = 2 * ImGui::GetStyle().WindowPadding.x,
                              .toolbar_extra_height = toolbar_wrap_height};
    EditorPlacement place = editor_placement(sel, r, crop, gui.pixels_per_point(), app.capture_origin.x,
                                             app.capture_origin.y, chrome);
    // Full screen is left first, since window managers commonly disregard a size or position asked
    // of a full-screen window.
    gui.send({WindowCommandKind::LeaveFullScreen});
    gui.send({WindowCommandKind::DecorationsOn});
    gui.send({WindowCommandKind::LevelNormal});
    gui.send({WindowCommandKind::InnerSize, place.inner_size.x, place.inner_size.y});
    gui.send({WindowCommandKind::OuterPosition, place.outer_position.x, place.outer_position.y});
}

} // namespace

// Sorts each axis by itself: a drag from (300, 50) to (100, 200) gives min (100, 50) and max (300,
// 200), so width and height do not come out negative.
OverlayRect selection_rect(ImVec2 a, ImVec2 b) {
    return {ImVec2(std::min(a.x, b.x), std::min(a.y, b.y)), ImVec2(std::max(a.x, b.x), std::max(a.y, b.y))};
}

std::string selection_label(const OverlayRect& sel, float sx, float sy) {
    return std::to_string(rounded_pixels(sel.width(), sx)) + " \u00d7 " +
           std::to_string(rounded_pixels(sel.height(), sy));
}

// Needs a panel with some area and an image of at least one pixel each way. With a 2560 pixel
// image on a 1280 point panel the scale is 2, so a selection from 100 to 300 points gives x = 200
// and width = 400.
CropRect crop_for_selection(const OverlayRect& sel, const OverlayRect& r, uint32_t image_width,
                            uint32_t image_height) {
    float sx = static_cast<float>(image_width) / r.width();
    float sy = static_cast<float>(image_height) / r.height();
    CropRect crop;
    // Stopping at the last column and row leaves at least one pixel for the size, so the upper
    // bounds of the clamps below stay at 1 or more, as std::clamp requires.
    crop.x = std::min(rounded_pixels(sel.min.x - r.min.x, sx), image_width - 1);
    crop.y = std::min(rounded_pixels(sel.min.y - r.min.y, sy), image_height - 1);
    crop.width = std::clamp(rounded_pixels(sel.width(), sx), 1u, image_width - crop.x);
    crop.height = std::clamp(rounded_pixels(sel.height(), sy), 1u, image_height - crop.y);
    return crop;
}

EditorPlacement editor_placement(const OverlayRect& sel, const OverlayRect& r, const CropRect& crop,
                                 float pixels_per_point, int32_t origin_x, int32_t origin_y,
                                 const EditorChrome& chrome) {
    float p = pixels_per_point;
    // The outer max keeps the upper limit from falling below the minimum that the clamps below
    // use.
    float max_width = std::max(std::min(r.width(), MAX_EDITOR_WIDTH) * EDITOR_WIDTH_SHARE, MIN_EDITOR_WIDTH);
    float max_height = std::max(std::min(r.height(), MAX_EDITOR_HEIGHT) * EDITOR_HEIGHT_SHARE, MIN_EDITOR_HEIGHT);
    EditorPlacement place;
    // Width comes first because the toolbar's extra height depends on it. An 800 pixel crop at 2
    // pixels per point with margins of 16 needs 416 points and is raised to 640.
    place.inner_size.x =
        std::clamp(static_cast<float>(crop.width) / p + chrome.side_margins, MIN_EDITOR_WIDTH, max_width);
    const float toolbar_extra = chrome.toolbar_extra_height ? chrome.toolbar_extra_height(place.inner_size.x) : 0;
    place.inner_size.y = std::clamp(static_cast<float>(crop.height) / p + EDITOR_CHROME_HEIGHT + toolbar_extra,
                                    MIN_EDITOR_HEIGHT, max_height);
    // Pulls the window back inside the panel's right and bottom edges, then applies the minimum
    // position, which therefore wins when the window is too large to fit. With the selection at y
    // = 40, 40 - 60 = -20 becomes 30.
    float qx = std::min(sel.min.x, r.width() - place.inner_size.x);
    float qy = std::min(sel.min.y - ABOVE_SELECTION, r.height() - place.inner_size.y);
    qx = std::max(qx, MIN_EDITOR_POSITION.x);
    qy = std::max(qy, MIN_EDITOR_POSITION.y);
    // The capture origin is in pixels, hence the division: 1920 at 2 pixels per point adds 960
    // points.
    place.outer_position = ImVec2(qx + static_cast<float>(origin_x) / p, qy + static_cast<float>(origin_y) / p);
    return place;
}

void show_area_selection(EditorApp& app, Gui& gui) {
    OverlayRect r;
    r.min = ImGui::GetCursorScreenPos();
    ImVec2 avail = ImGui::GetContentRegionAvail();
    r.max = ImVec2(r.min.x + avail.x, r.min.y + avail.y);
    ImDrawList* draw = ImGui::GetWindowDrawList();

    Response area = gui.interact("##overlay", r.min, r.max);
    gui.set_cursor(PointerShape::Crosshair);

    if (app.shot_texture) draw->AddImage(app.shot_texture->id(), r.min, r.max, ImVec2(0, 0), ImVec2(1, 1), WHITE);

    if (area.drag_started) {
        // The press point is preferred because the pointer may already have moved by the time the
        // drag is reported, which would shift the selection's first corner.
        std::optional<ImVec2> start = area.press_origin ? area.press_origin : area.interact_pos;
        app.mode = start ? EditorMode::drag_area(*start) : EditorMode{EditorMode::ChooseArea};
    }
    // Stored in the app, so that a frame without a drag update still has the last position to draw
    // and crop with.
    if (area.dragged) app.overlay_pointer = area.interact_pos;

    if (app.mode.kind == EditorMode::DragArea && app.overlay_pointer) {
        OverlayRect sel = selection_rect(app.mode.start, *app.overlay_pointer);
        // The top and bottom strips span the panel and the side strips only the rows between them,
        // so no two overlap; translucent black laid twice would show as darker bands.
        fill(draw, r.min, ImVec2(r.max.x, sel.min.y));
        fill(draw, ImVec2(r.min.x, sel.max.y), r.max);
        fill(draw, ImVec2(r.min.x, sel.min.y), ImVec2(sel.min.x, sel.max.y));
        fill(draw, ImVec2(sel.max.x, sel.min.y), ImVec2(r.max.x, sel.max.y));

        // A stroke is centred on its path: move the path out by half the width.
        float half = OUTLINE_WIDTH / 2;
        draw->PathRect(ImVec2(sel.min.x - half, sel.min.y - half), ImVec2(sel.max.x + half, sel.max.y + half));
        draw->PathStroke(WHITE, ImDrawFlags_Closed, OUTLINE_WIDTH);

        float sx = static_cast<float>(app.full_image.width) / r.width();
        float sy = static_cast<float>(app.full_image.height) / r.height();
        std::string label = selection_label(sel, sx, sy);
        ImVec2 size = text_size(gui, LABEL_SIZE, label);
        draw_text(gui, draw, LABEL_SIZE, ImVec2(sel.min.x, sel.min.y - LABEL_GAP - size.y), label);

        if (area.drag_stopped) {
            // Both sides must exceed the minimum, so a selection of 3 by 200 points is dropped and
            // the user chooses again. Clearing the pointer keeps its old position out of the next
            // drag.
            if (sel.width() > MIN_SELECTION && sel.height() > MIN_SELECTION) {
                crop_and_edit(app, gui, sel, r);
            } else {
                app.mode = {EditorMode::ChooseArea};
                app.overlay_pointer.reset();
            }
        }
        // Skips the full dimming and the hint below, which would cover the selection.
        return;
    }

    fill(draw, r.min, r.max);
    std::string hint = HINT;
    ImVec2 size = text_size(gui, HINT_SIZE, hint);
    ImVec2 centre((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
    draw_text(gui, draw, HINT_SIZE, ImVec2(centre.x - size.x / 2, centre.y - size.y / 2), hint);
    if (area.drag_stopped) {
        app.mode = {EditorMode::ChooseArea};
        app.overlay_pointer.reset();
    }
}
