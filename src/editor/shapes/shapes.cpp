/*
 * Keeps the annotation list with its undo history, and answers geometric questions about single
 * shapes. History works on whole-list snapshots: an edit calls push_undo before it touches the
 * list, and undo and redo then move complete states between the two stacks and the current list.
 * Bounds and hit tests work in image pixels; text takes its extent from the font code's wrapping
 * and measuring, while strokes are tested by their distance to line segments.
 */
#include "editor/shapes/shapes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "editor/shapes/font.hpp"

namespace {

float length(float x, float y) { return std::sqrt(x * x + y * y); }

// Projects p onto the segment and clamps to its ends. For p (5, 3) and a segment from (0, 0) to
// (10, 0), t = 50 / 100 = 0.5 and the distance is 3.
float segment_distance(Point p, Point s, Point e) {
    float dx = e.x - s.x;
    float dy = e.y - s.y;
    float q = dx * dx + dy * dy;
    // A segment of almost no length is treated as a point, which avoids dividing by zero.
    if (1e-6f > q) return length(p.x - s.x, p.y - s.y);
    float t = ((p.x - s.x) * dx + (p.y - s.y) * dy) / q;
    t = std::clamp(t, 0.0f, 1.0f);
    return length(p.x - (s.x + t * dx), p.y - (s.y + t * dy));
}

bool segment_hit(Point p, Point s, Point e, float h) { return h >= segment_distance(p, s, e); }

std::string join_lines(const std::vector<std::string>& lines) {
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += lines[i];
    }
    return joined;
}

std::optional<float> box_width_of(const Shape& shape) {
    if (!has_box_width(shape)) return std::nullopt;
    return shape.points[1].x - shape.points[0].x;
}

Rect text_bounds(const Shape& shape) {
    std::optional<float> box = box_width_of(shape);
    std::vector<std::string> lines = text_lines(shape.text, shape.width, box);
    // The wrapped lines are joined again so that measuring sees the breaks made by wrapping.
    TextSize measured = measure_text(join_lines(lines), shape.width);
    float w = box ? *box : measured.width;
    // measure_text ignores a break at the very end, so the count of drawn lines keeps the box tall
    // enough: "a\n" gets two lines.
    float h = std::max(static_cast<float>(lines.size()) * line_height(shape.width), measured.height);
    Point anchor = shape.points.empty() ? Point{} : shape.points.front();
    return Rect{anchor.x, anchor.y, anchor.x + w, anchor.y + h};
}

} // namespace

std::vector<Shape> clone_shapes(const std::vector<Shape>& shapes) { return shapes; }

// Must run before the list is modified, since it copies the current state.
void push_undo(ShapeList& list) {
    list.undo_stack.push_back(clone_shapes(list.shapes));
    list.redo_stack.clear();
}

void add_shape(ShapeList& list, Shape shape) {
    push_undo(list);
    list.shapes.push_back(std::move(shape));
}

// Undoing the addition of B to [A] makes [A] current and puts [A, B] on the redo stack. The states
// are moved, not copied.
void undo(ShapeList& list) {
    if (list.undo_stack.empty()) return;
    std::vector<Shape> previous = std::move(list.undo_stack.back());
    list.undo_stack.pop_back();
    list.redo_stack.push_back(std::move(list.shapes));
    list.shapes = std::move(previous);
}

void redo(ShapeList& list) {
    if (list.redo_stack.empty()) return;
    std::vector<Shape> next = std::move(list.redo_stack.back());
    list.redo_stack.pop_back();
    list.undo_stack.push_back(std::move(list.shapes));
    list.shapes = std::move(next);
}

void delete_shape(ShapeList& list, size_t index) {
    // Checked before push_undo, because a snapshot for a deletion that does nothing would also
    // wipe the redo stack.
    if (index >= list.shapes.size()) return;
    push_undo(list);
    list.shapes.erase(list.shapes.begin() + static_cast<std::ptrdiff_t>(index));
}

bool has_box_width(const Shape& shape) {
    return shape.points.size() >= 2 && shape.points[1].x - shape.points[0].x > 0.0f;
}

Rect shape_bounds(const Shape& shape) {
    if (shape.kind == ShapeKind::Text) return text_bounds(shape);
    // Starting inverted lets the first point set all four sides; a shape without points keeps this
    // inverted box.
    Rect r{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
           std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()};
    for (const Point& p : shape.points) {
        r.min_x = std::min(r.min_x, p.x);
        r.min_y = std::min(r.min_y, p.y);
        r.max_x = std::max(r.max_x, p.x);
        r.max_y = std::max(r.max_y, p.y);
    }
    // Half the width covers the stroke on either side. For an emoji it builds the whole square:
    // centre (50, 50) and width 20 give 40 to 60.
    float grow = shape.width * 0.5f;
    return Rect{r.min_x - grow, r.min_y - grow, r.max_x + grow, r.max_y + grow};
}

bool hit_test(const Shape& shape, Point p, float tolerance) {
    if (shape.points.empty()) return false;
    const float h = shape.width * 0.5f + tolerance;
    const Point a = shape.points.front();
    const Point b = shape.points.back();
    switch (shape.kind) {
    case ShapeKind::Pen:
    case ShapeKind::Marker:
        // A single sample has no segment for the loop to test, so it is hit as a disc.
        if (shape.points.size() == 1) return h >= length(p.x - a.x, p.y - a.y);
        for (size_t i = 0; i + 1 < shape.points.size(); ++i) {
            if (segment_hit(p, shape.points[i], shape.points[i + 1], h)) return true;
        }
        return false;
    case ShapeKind::Line:
    case ShapeKind::Arrow:
        return segment_hit(p, a, b, h);
    case ShapeKind::Rect: {
        const Point corner1{b.x, a.y};
        const Point corner2{a.x, b.y};
        return segment_hit(p, a, corner1, h) || segment_hit(p, corner1, b, h) || segment_hit(p, b, corner2, h) ||
               segment_hit(p, corner2, a, h);
    }
    case ShapeKind::Ellipse: {
        float rx = std::fabs(b.x - a.x) * 0.5f;
        float ry = std::fabs(b.y - a.y) * 0.5f;
        // A nearly flat ellipse is tested as a line, which also keeps the divisions below away
        // from zero radii.
        if (rx < 1.0f || ry < 1.0f) return segment_hit(p, a, b, h);
        float cx = (a.x + b.x) * 0.5f;
        float cy = (a.y + b.y) * 0.5f;
        float u = (p.x - cx) / rx;
        float v = (p.y - cy) / ry;
        // Estimates the distance to the outline by scaling to a unit circle. With radii 20 and 10,
        // a point 12 above the centre gives 10 * |1.2 - 1| = 2.
        return h >= std::min(rx, ry) * std::fabs(std::sqrt(u * u + v * v) - 1.0f);
    }
    case ShapeKind::Text:
    case ShapeKind::Emoji: {
        Rect r = shape_bounds(shape);
        return r.min_x - tolerance <= p.x && p.x <= r.max_x + tolerance && r.min_y - tolerance <= p.y &&
               p.y <= r.max_y + tolerance;
    }
    }
    return false;
}

// Turns the shaft's direction by 28 degrees either way and steps back from the tip. From (0, 0) to
// (100, 0) with width 5, the head is 20 long and ends near (82.3, -9.4) and (82.3, 9.4).
std::array<Point, 2> arrow_head(Point start, Point tip, float width) {
    constexpr float c = 0.88294756f; // cos 28 degrees
    constexpr float s = 0.46947157f; // sin 28 degrees
    float dx = tip.x - start.x;
    float dy = tip.y - start.y;
    // The lower limit prevents division by zero; when start and tip coincide, both ends fall on
    // the tip.
    float len = std::max(length(dx, dy), 0.001f);
    float ux = dx / len;
    float uy = dy / len;
    // At least 12 pixels, but never longer than the shaft: width 2 gives 12, or 6 on an arrow 6
    // long.
    float head = std::min(std::max(4.0f * width, 12.0f), len);
    Point h1{tip.x - head * (ux * c - uy * s), tip.y - head * (ux * s + uy * c)};
    Point h2{tip.x - head * (ux * c + uy * s), tip.y - head * (uy * c - ux * s)};
    return {h1, h2};
}
