/*
 * Runs one frame of the drawing area and turns pointer input into changes of the shape list.
 * show_canvas fits the image into the free space, passes the frame's Response to the handler of
 * the current tool, paints, and then shows an open text box. The handlers share EditorApp and one
 * CanvasGeometry: shapes are kept in image pixels, while input arrives in screen points. Adding or
 * moving a shape calls push_undo first, and typed text waits in app.text_edit until
 * commit_text_edit writes it to the list.
 */
#include "editor/mod/canvas.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "editor/mod/editor_app.hpp"
#include "editor/mod/paint.hpp"
#include "editor/mod/text_box.hpp"
#include "editor/shapes/font.hpp"
#include "numeric.hpp"
#include "platform/gui/gui.hpp"
#include "utf8.hpp"

namespace {

constexpr float MIN_SCALE = 0.05f;
constexpr float MAX_SCALE = 1.0f;
constexpr float HIT_TOLERANCE_POINTS = 6.0f;
constexpr float TEXT_BOX_ABOVE = 12.0f;
constexpr ImU32 ACCENT = IM_COL32(70, 140, 255, 255);

// The index may be none or left over from a longer list, so both are tested before the shape is
// read.
bool is_text_shape(const EditorApp& app, std::optional<size_t> index) {
    return index && *index < app.history.shapes.size() && app.history.shapes[*index].kind == ShapeKind::Text;
}

void handle_text_tool(EditorApp& app, Gui& gui, const CanvasGeometry& g, const Response& r) {
    float tolerance = hit_tolerance(g);
    if (r.hovered && r.hover_pos && is_text_shape(app, top_shape_at(app, to_image(g, *r.hover_pos), tolerance))) {
        gui.set_cursor(PointerShape::Text);
    }
    if (r.clicked && r.interact_pos) {
        Point p = to_image(g, *r.interact_pos);
        std::optional<size_t> hit = top_shape_at(app, p, tolerance);
        if (is_text_shape(app, hit)) {
            // begin_text_edit commits an edit that is still open and corrects the index; the other
            // branch has to commit by itself, or the assignment would drop the text typed so far.
            begin_text_edit(app, *hit);
        } else {
            commit_text_edit(app);
            app.text_edit = TextEditState{TextTarget{TextTarget::New}, "", std::nullopt, p};
        }
    }
}

void handle_emoji_tool(EditorApp& app, const CanvasGeometry& g, const Response& r) {
    if (!r.clicked || !r.interact_pos) return;
    push_undo(app.history);
    app.history.shapes.push_back(Shape{{to_image(g, *r.interact_pos)}, app.current_emoji, app.widths[7],
                                       ShapeKind::Emoji, app.color});
}

void handle_select_tool(EditorApp& app, Gui& gui, const CanvasGeometry& g, const Response& r) {
    float tolerance = hit_tolerance(g);
    if (r.hovered && r.hover_pos && top_shape_at(app, to_image(g, *r.hover_pos), tolerance)) {
        gui.set_cursor(PointerShape::Grab);
    }
    if (r.clicked || r.drag_started) {
        commit_text_edit(app);
        // The press point is preferred because the pointer may have moved on by the time a drag is
        // recognised. The hit test follows the commit, which can remove a shape and shift the
        // indexes.
        std::optional<ImVec2> p = r.press_origin ? r.press_origin : r.interact_pos;
        app.selected = p ? top_shape_at(app, to_image(g, *p), tolerance) : std::nullopt;
        app.moved = false;
    }
    if (r.double_clicked && is_text_shape(app, app.selected)) begin_text_edit(app, *app.selected);
    if (r.dragged && app.selected && *app.selected < app.history.shapes.size()) {
        // Also in the frames without movement: the hand stays closed all drag.
        gui.set_cursor(PointerShape::Grabbing);
        // Screen points become image pixels: at scale 0.5 a move of 10 points shifts the shape by
        // 20.
        Point d{r.drag_delta.x / g.scale, r.drag_delta.y / g.scale};
        if (d.x == 0 && d.y == 0) return;
        // Only the first real movement records an undo step, so a whole drag is undone at once.
        if (!app.moved) {
            push_undo(app.history);
            app.moved = true;
        }
        for (Point& point : app.history.shapes[*app.selected].points) {
            point.x += d.x;
            point.y += d.y;
        }
    }
}

void handle_stroke_tool(EditorApp& app, const CanvasGeometry& g, const Response& r) {
    if (r.drag_started) {
        commit_text_edit(app);
        std::optional<ImVec2> p = r.press_origin ? r.press_origin : r.interact_pos;
        if (p) {
            Point q = to_image(g, *p);
            auto kind = tool_shape_kind(app.tool);
            // Two equal points, so that points[1] exists as the moving end of shapes other than
            // pen and marker. The kind is also the index into widths, so ShapeKind must keep the
            // tool order.
            app.drawing = Shape{{q, q}, "", app.widths[static_cast<size_t>(kind)], kind, app.color};
        }
    }
    // The frame that ends the drag counts too, or the last stretch of the stroke would be missing.
    if ((r.dragged || r.drag_stopped) && app.drawing && r.interact_pos) {
        Point q = to_image(g, *r.interact_pos);
        Shape& shape = *app.drawing;
        if (shape.kind == ShapeKind::Pen || shape.kind == ShapeKind::Marker) {
            shape.points.push_back(q);
        } else {
            shape.points[1] = q;
        }
    }
    if (r.drag_stopped) {
        std::optional<Shape> done = std::exchange(app.drawing, std::nullopt);
        if (done) {
            push_undo(app.history);
            app.history.shapes.push_back(std::move(*done));
        }
    }
}

void show_text_edit(EditorApp& app, Gui& gui, const CanvasGeometry& g) {
    TextEditState& edit = *app.text_edit;
    float size = app.widths[6];
    float adv = char_advance(size);
    // Room for the text, at least one advance, plus one to spare: with adv 10 an empty text gets
    // 20 and a text 45 wide gets 55.
    float default_width = std::max(adv, measure_text(edit.text, size).width) + adv;
    float bw = edit.box_width.value_or(default_width);
    std::optional<size_t> columns;
    if (edit.box_width) columns = wrap_columns(*edit.box_width, size);

    bool done = consume_enter(gui);
    gui.want_monospace_glyphs(edit.text);
    ImVec2 at = to_screen(g, edit.anchor);
    FloatingTextBox box{
        .text = edit.text,
        .anchor = edit.anchor,
        .box_width = edit.box_width,
        .position = ImVec2(at.x, at.y - TEXT_BOX_ABOVE),
        .screen_width = bw * g.scale,
        .default_width = default_width,
        .wrap_columns = columns,
        .advance = adv,
        .scale = g.scale,
        .image_width = g.image_width,
        .image_height = g.image_height,
        .font = gui.font(FontKind::Monospace, size * g.scale),
        .font_size = size * g.scale,
        .text_color = IM_COL32(app.color[0], app.color[1], app.color[2], 255),
        .accent_color = ACCENT,
    };
    show_floating_text_box(gui, box);
    // Commits only after the box is shown, because edit refers into app.text_edit, which the
    // commit empties. Escape then drops an edit that is still open and leaves an existing shape as
    // it was.
    if (done) commit_text_edit(app);
    if (app.text_edit && escape_pressed(gui)) app.text_edit.reset();
}

} // namespace

CanvasGeometry canvas_geometry(ImVec2 area_min, ImVec2 area_max, float width, float height,
                               float pixels_per_point) {
    CanvasGeometry g;
    g.area_min = area_min;
    g.area_max = area_max;
    g.image_width = width;
    g.image_height = height;
    const float p = pixels_per_point > 0 ? pixels_per_point : 1.0f;
    // Never enlarged on screen: at most one physical pixel per image pixel,
    // the size the window was made for, whatever the pixels per point.
    const float max_scale = MAX_SCALE / p;
    // fmin takes the other ratio when one is not a number.
    float s = std::fmin((area_max.x - area_min.x) / width, (area_max.y - area_min.y) / height);
    // With both ratios NaN the largest scale is used. The lower bound is capped because clamp
    // needs its bounds in order, and above 20 pixels per point max_scale falls below MIN_SCALE. At
    // one pixel per point an 800 x 600 area shows a 1600 x 900 image at min(0.5, 0.67) = 0.5.
    g.scale = std::isnan(s) ? max_scale : std::clamp(s, std::min(MIN_SCALE, max_scale), max_scale);
    ImVec2 centre((area_min.x + area_max.x) / 2, (area_min.y + area_max.y) / 2);
    ImVec2 size(width * g.scale, height * g.scale);
    // On a whole physical pixel: a centre between pixels would blend every
    // edge of the screenshot with its neighbour, and at full size nothing else
    // would keep the window from showing the crop pixel for pixel.
    auto whole_pixel = [p](float points) { return round_half_away(points * p) / p; };
    g.image_min = ImVec2(whole_pixel(centre.x - size.x / 2), whole_pixel(centre.y - size.y / 2));
    g.image_max = ImVec2(g.image_min.x + size.x, g.image_min.y + size.y);
    return g;
}

ImVec2 to_screen(const CanvasGeometry& g, Point p) {
    return ImVec2(g.image_min.x + p.x * g.scale, g.image_min.y + p.y * g.scale);
}

// Reverses to_screen, then clamps, so a drag that leaves the image stays on its edge.
Point to_image(const CanvasGeometry& g, ImVec2 q) {
    float x = (q.x - g.image_min.x) / g.scale;
    float y = (q.y - g.image_min.y) / g.scale;
    return Point{std::clamp(x, 0.0f, g.image_width), std::clamp(y, 0.0f, g.image_height)};
}

float hit_tolerance(const CanvasGeometry& g) { return HIT_TOLERANCE_POINTS / g.scale; }

std::optional<size_t> top_shape_at(const EditorApp& app, Point p, float tolerance) {
    const auto& shapes = app.history.shapes;
    // Runs from the end, so the shape added last wins; i-- > 0 tests before it decrements, which
    // also makes an empty list end at once.
    for (size_t i = shapes.size(); i-- > 0;) {
        if (hit_test(shapes[i], p, tolerance)) return i;
    }
    return std::nullopt;
}

void show_canvas(EditorApp& app, Gui& gui) {
    ImVec2 min = ImGui::GetCursorScreenPos();
    ImVec2 avail = ImGui::GetContentRegionAvail();
    ImVec2 max(min.x + std::max(avail.x, 0.0f), min.y + std::max(avail.y, 0.0f));
    CanvasGeometry g = canvas_geometry(min, max, static_cast<float>(app.image.width),
                                       static_cast<float>(app.image.height), gui.pixels_per_point());
    Response r = gui.interact("##canvas", min, max);

    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 clip_min(std::max(g.image_min.x, min.x), std::max(g.image_min.y, min.y));
    ImVec2 clip_max(std::min(g.image_max.x, max.x), std::min(g.image_max.y, max.y));
    draw->PushClipRect(clip_min, clip_max, true);

    if (app.shot_texture) {
        draw->AddImage(app.shot_texture->id(), g.image_min, g.image_max, ImVec2(0, 0), ImVec2(1, 1),
                       IM_COL32_WHITE);
    }
    // A list that became shorter can leave the selection past its end; it is dropped before a
    // handler or the painting uses it.
    if (app.selected && *app.selected >= app.history.shapes.size()) app.selected.reset();

    switch (app.tool) {
    case Tool::Text:
        handle_text_tool(app, gui, g, r);
        break;
    case Tool::Emoji:
        handle_emoji_tool(app, g, r);
        break;
    case Tool::Select:
        handle_select_tool(app, gui, g, r);
        break;
    default:
        handle_stroke_tool(app, g, r);
        break;
    }

    std::optional<ImVec2> hover = r.hovered ? r.hover_pos : std::nullopt;
    paint_annotations(draw, gui, app, g, hover);
    draw->PopClipRect();

    // Comes after PopClipRect, so the clip to the image does not apply to the text box.
    if (app.text_edit) show_text_edit(app, gui, g);
}

void begin_text_edit(EditorApp& app, size_t index) {
    std::optional<size_t> deleted = commit_text_edit(app);
    // The commit can delete a text that was emptied, which moves later shapes down by one: with 2
    // deleted, a wanted 5 becomes 4. If the wanted shape itself was deleted, nothing is left to
    // edit.
    if (deleted) {
        if (*deleted == index) return;
        if (*deleted < index) --index;
    }
    if (!is_text_shape(app, index) || app.history.shapes[index].points.empty()) return;
    const Shape& shape = app.history.shapes[index];
    // commit_text_edit takes colour and size from app, so the shape's own are loaded here;
    // otherwise a reopened text would take on the current ones.
    app.color = shape.color;
    app.widths[6] = shape.width;
    std::optional<float> box_width;
    if (shape.points.size() >= 2 && shape.points[1].x - shape.points[0].x > 0) {
        box_width = shape.points[1].x - shape.points[0].x;
    }
    app.text_edit = TextEditState{TextTarget::existing(index), shape.text, box_width, shape.points[0]};
    app.selected.reset();
}

std::optional<size_t> commit_text_edit(EditorApp& app) {
    std::optional<TextEditState> edit = std::exchange(app.text_edit, std::nullopt);
    if (!edit) return std::nullopt;
    Shape shape;
    shape.points.push_back(edit->anchor);
    // The second point exists just for texts with a set box width, stored as its x distance from
    // the first; begin_text_edit reads it back from there.
    if (edit->box_width) shape.points.push_back(Point{edit->anchor.x + *edit->box_width, edit->anchor.y});
    shape.text = std::move(edit->text);
    shape.width = app.widths[6];
    shape.kind = ShapeKind::Text;
    shape.color = app.color;
    bool blank = is_blank(shape.text);

    auto& shapes = app.history.shapes;
    // An existing target whose index is out of range falls through and is treated as new text.
    // Only a deletion returns an index, because only then do later shapes shift.
    if (edit->target.kind == TextTarget::Existing && edit->target.index < shapes.size()) {
        size_t i = edit->target.index;
        if (blank) {
            delete_shape(app.history, i);
            return i;
        }
        push_undo(app.history);
        shapes[i] = std::move(shape);
        return std::nullopt;
    }
    if (!blank) {
        push_undo(app.history);
        shapes.push_back(std::move(shape));
    }
    return std::nullopt;
}
