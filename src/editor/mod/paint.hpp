#pragma once
// Painting the annotations over the displayed screenshot, in screen points.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "editor/mod/canvas.hpp"
#include "editor/shapes/shapes.hpp"

struct EditorApp;
class Gui;

// Every shape but the one being re-edited, in list order, then the drawing.
std::vector<const Shape*> shapes_to_paint(const std::vector<Shape>& shapes, std::optional<size_t> edited,
                                          const Shape* drawing);
// The emoji of every Emoji shape in list order, then the drawing's.
std::vector<std::string> emoji_shape_strings(const std::vector<Shape>& shapes, const Shape* drawing);
// n + 1 points around the ellipse; the last equals the first.
std::vector<ImVec2> ellipse_outline_points(size_t n, float cx, float cy, float rx, float ry);
// Segments of the on-screen ellipse with these radii (screen points).
size_t ellipse_segments(float rx, float ry);

// Shapes, the drawing, the emoji preview and the selection box; `hover` is
// the pointer while the canvas is hovered.
void paint_annotations(ImDrawList* draw, Gui& gui, EditorApp& app, const CanvasGeometry& geometry,
                       std::optional<ImVec2> hover);
