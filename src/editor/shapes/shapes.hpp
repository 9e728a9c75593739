#pragma once
// Annotations as vector shapes over the image, the shape list with its undo
// and redo history, and the geometry that the views share.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image.hpp"

// Image pixels, x to the right and y downwards from the top-left corner.
struct Point {
    float x = 0;
    float y = 0;
};

struct Rect {
    float min_x = 0;
    float min_y = 0;
    float max_x = 0;
    float max_y = 0;
};

// Tool order; the numbers are also the order of the `Widths` fields.
enum class ShapeKind : uint8_t {
    Pen = 0,
    Line = 1,
    Arrow = 2,
    Rect = 3,
    Ellipse = 4,
    Marker = 5,
    Text = 6,
    Emoji = 7,
};

struct Shape {
    // Pen, Marker: every sample; Line, Arrow, Rect, Ellipse: [first, last];
    // Text: [anchor] or [anchor, anchor + (box width, 0)]; Emoji: [centre].
    std::vector<Point> points;
    // Text: as typed; Emoji: the emoji string; empty otherwise.
    std::string text;
    // Stroke width, font size or emoji side, in image pixels.
    float width = 0;
    ShapeKind kind = ShapeKind::Pen;
    Rgb color{0, 0, 0};
};

// Painting order: the last shape is the top-most.
struct ShapeList {
    std::vector<Shape> shapes;
    // Complete copies of `shapes` from before each change; most recent last.
    std::vector<std::vector<Shape>> undo_stack;
    std::vector<std::vector<Shape>> redo_stack;
};

std::vector<Shape> clone_shapes(const std::vector<Shape>& shapes);

// Snapshot before a change; a new change makes the undone states unreachable.
void push_undo(ShapeList& list);
void add_shape(ShapeList& list, Shape shape);
void undo(ShapeList& list);
void redo(ShapeList& list);
// An index out of range changes nothing and records nothing.
void delete_shape(ShapeList& list, size_t index);

bool has_box_width(const Shape& shape);
Rect shape_bounds(const Shape& shape);
// Strokes count only near their outline; Text and Emoji anywhere in their box.
bool hit_test(const Shape& shape, Point p, float tolerance);

// The two far ends of an arrow's head, drawn as strokes from the tip.
std::array<Point, 2> arrow_head(Point start, Point tip, float width);
