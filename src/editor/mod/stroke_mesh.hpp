#pragma once
// The triangles of a freehand stroke on screen: a polyline of a given width
// with round ends and round joins, an antialiased fringe around it, and the
// same look whatever points repeat (a press point given twice, frames
// without movement).
#include <cstdint>
#include <span>
#include <vector>

#include <imgui.h>

struct StrokeVertex {
    ImVec2 pos{0, 0};
    float opacity = 1; // 1 inside the stroke, 0 at the outer edge of the fringe
};

// Every three indices are one triangle.
struct StrokeMesh {
    std::vector<StrokeVertex> vertices;
    std::vector<uint32_t> indices;
};

// The half-coverage edge lies width / 2 from the path; the fringe reaches
// `fringe` / 2 either side of it.
StrokeMesh round_stroke_mesh(std::span<const ImVec2> points, float width, float fringe);
