#include "editor/mod/text_box.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "platform/gui/gui.hpp"

bool consume_enter(Gui& gui) {
    if (gui.modifiers().shift) return false;
    size_t taken = gui.take_key_presses(Key::Enter, [](const PressedKey& press) { return !press.mods.command(); });
    return taken > 0;
}

// A plain multi-line field at the anchor, so that a text can be typed.
void show_floating_text_box(Gui&, const FloatingTextBox& box) {
    ImGui::SetNextWindowPos(box.position);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("##lumenkite_text_edit", nullptr, flags);
    ImGui::PopStyleVar();
    if (box.font) {
        ImGui::PushFont(box.font);
        float baked = box.font->FontSize * ImGui::GetIO().FontGlobalScale;
        if (baked > 0) ImGui::SetWindowFontScale(box.font_size / baked);
    }
    ImGui::PushStyleColor(ImGuiCol_Text, box.text_color);
    float rows = 1;
    for (char c : box.text) rows += c == '\n' ? 1.0f : 0.0f;
    ImVec2 size(box.screen_width, (rows + 0.5f) * ImGui::GetTextLineHeight());
    ImGuiID id = ImGui::GetID("##text");
    if (ImGui::GetActiveID() != id) ImGui::SetKeyboardFocusHere();
    ImGui::InputTextMultiline("##text", &box.text, size, ImGuiInputTextFlags_NoHorizontalScroll);
    ImGui::PopStyleColor();
    if (box.font) ImGui::PopFont();
    ImGui::End();
}
