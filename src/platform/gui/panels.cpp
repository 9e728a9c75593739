/*
 * Draws full-width or rectangular ImGui windows without decorations and fills them through a
 * callback run between Begin and End. The top and bottom panels return their heights, from which a
 * caller can work out the rectangle for the central one.
 */
#include "platform/gui/panels.hpp"

#include <algorithm>

namespace {

constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus;

} // namespace

float show_top_panel(const char* id, ImVec2 screen, const std::function<void()>& contents) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    // Equal minimum and maximum widths pin the width, while auto-resize picks a height up to the
    // screen's.
    ImGui::SetNextWindowSizeConstraints(ImVec2(screen.x, 0), ImVec2(screen.x, screen.y));
    ImGui::Begin(id, nullptr, PANEL_FLAGS | ImGuiWindowFlags_AlwaysAutoResize);
    contents();
    // Read before End, while the panel is still the current window.
    float height = ImGui::GetWindowHeight();
    ImGui::End();
    return height;
}

float show_bottom_panel(const char* id, ImVec2 screen, const std::function<void()>& contents) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // A text line of 13 with a vertical padding of 8 gives 29.
    float height = ImGui::GetTextLineHeight() + 2 * style.WindowPadding.y;
    ImGui::SetNextWindowPos(ImVec2(0, screen.y - height));
    ImGui::SetNextWindowSize(ImVec2(screen.x, height));
    ImGui::Begin(id, nullptr, PANEL_FLAGS | ImGuiWindowFlags_NoScrollbar);
    contents();
    ImGui::End();
    return height;
}

void show_central_panel(const char* id, ImVec2 min, ImVec2 max, bool framed, const std::function<void()>& contents,
                        bool scrollable) {
    ImGui::SetNextWindowPos(min);
    // Where `max` lies before `min`, the size becomes 0 instead of negative.
    ImGui::SetNextWindowSize(ImVec2(std::max(max.x - min.x, 0.0f), std::max(max.y - min.y, 0.0f)));
    ImGuiWindowFlags flags = PANEL_FLAGS;
    if (!scrollable) flags |= ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    if (!framed) {
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
        flags |= ImGuiWindowFlags_NoBackground;
    }
    ImGui::Begin(id, nullptr, flags);
    // Popped right after Begin, so that the contents keep the normal style; the count must match
    // the three pushes.
    if (!framed) ImGui::PopStyleVar(3);
    contents();
    ImGui::End();
}
