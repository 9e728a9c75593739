#pragma once
// The editor's central panel: the screenshot scaled to fit, the tools'
// pointer handling and the text being typed.
#include <cstddef>
#include <optional>

#include <imgui.h>

#include "editor/shapes/shapes.hpp"

struct EditorApp;
class Gui;

// Where the image sits on screen in this frame.
struct CanvasGeometry {
    ImVec2 area_min{0, 0}; // the claimed area, screen points
    ImVec2 area_max{0, 0};
    ImVec2 image_min{0, 0}; // the displayed image rectangle
    ImVec2 image_max{0, 0};
    float scale = 1;        // screen points per image pixel, in [0.05, 1]
    float image_width = 0;  // image pixels
    float image_height = 0;
};

// The image of `width` x `height` pixels fitted into the area, centred, its
// top-left corner on a whole pixel at `pixels_per_point`.
CanvasGeometry canvas_geometry(ImVec2 area_min, ImVec2 area_max, float width, float height,
                               float pixels_per_point = 1.0f);
ImVec2 to_screen(const CanvasGeometry& geometry, Point p);
// Clamped to the image.
Point to_image(const CanvasGeometry& geometry, ImVec2 q);
// 6 screen points in image pixels.
float hit_tolerance(const CanvasGeometry& geometry);
// The index of the top-most shape at p.
std::optional<size_t> top_shape_at(const EditorApp& app, Point p, float tolerance);

// One frame of the canvas inside the current ImGui window's free space.
void show_canvas(EditorApp& app, Gui& gui);

// Starts re-editing the Text shape at `index`, committing any text first.
void begin_text_edit(EditorApp& app, size_t index);
// Ends the text edit; the index of a shape that the commit deleted, if any.
std::optional<size_t> commit_text_edit(EditorApp& app);
