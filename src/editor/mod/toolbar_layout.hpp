#pragma once
// Where the toolbar's items go: one row while it fits the width, else the row
// continues on further lines, each starting at the beginning of a group.
#include <vector>

#include <imgui.h>

struct ToolbarSpacing {
    float item = 8;      // between items of a group, and either side of a separator
    float separator = 1; // a separator's width
    float row_height = 32;
    float line = 4; // between lines
};

struct ToolbarLayout {
    std::vector<std::vector<ImVec2>> items; // per group and item: its top-left, relative to the row's start
    std::vector<ImVec2> separators;         // the top of each separator, same origin
    float height = 0;
};

// `groups` holds each group's item widths.
ToolbarLayout wrap_toolbar(const std::vector<std::vector<float>>& groups, float available,
                           const ToolbarSpacing& spacing);
