/*
 * Places groups of toolbar items from left to right in one pass, breaking lines only between
 * groups. Positions are relative to the row's start, and a separator is recorded only between two
 * groups on the same line.
 */
#include "editor/mod/toolbar_layout.hpp"

namespace {

float group_width(const std::vector<float>& widths, float item_spacing) {
    float w = 0;
    for (size_t i = 0; i < widths.size(); ++i) w += widths[i] + (i > 0 ? item_spacing : 0);
    return w;
}

} // namespace

ToolbarLayout wrap_toolbar(const std::vector<std::vector<float>>& groups, float available,
                           const ToolbarSpacing& spacing) {
    ToolbarLayout layout;
    float x = 0, y = 0;
    bool line_empty = true;
    const float between_groups = spacing.item + spacing.separator + spacing.item;
    for (const std::vector<float>& group : groups) {
        float width = group_width(group, spacing.item);
        // With the default spacing and 100 available, groups of 60 and 40 need 60 + 17 + 40 = 117,
        // so the second starts at y = 36. A group too wide for any line is still placed, and runs
        // past the edge.
        if (!line_empty && x + between_groups + width > available) {
            x = 0;
            y += spacing.row_height + spacing.line;
            line_empty = true;
        }
        if (!line_empty) {
            layout.separators.emplace_back(x + spacing.item, y);
            x += between_groups;
        }
        std::vector<ImVec2>& placed = layout.items.emplace_back();
        for (size_t i = 0; i < group.size(); ++i) {
            if (i > 0) x += spacing.item;
            placed.emplace_back(x, y);
            x += group[i];
        }
        line_empty = false;
    }
    layout.height = groups.empty() ? 0 : y + spacing.row_height;
    return layout;
}
