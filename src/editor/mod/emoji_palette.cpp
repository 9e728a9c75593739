/*
 * Draws the emoji grid and applies a click to the app's state. Textures come through a lookup
 * function, so the grid code itself needs no Gui.
 */
#include "editor/mod/emoji_palette.hpp"

#include <string>

#include "editor/mod/canvas.hpp"
#include "editor/mod/editor_app.hpp"
#include "editor/mod/emoji_texture.hpp"
#include "editor/shapes/emoji.hpp"

void emoji_palette_menu(EditorApp& app, Gui& gui) { show_emoji_palette(app, gui); }

void show_emoji_palette(EditorApp& app, Gui& gui) {
    emoji_palette_grid(app, [&](std::string_view emoji) { return emoji_texture(app, gui, emoji); });
}

void emoji_palette_grid(EditorApp& app, const EmojiTextureLookup& texture_of) {
    ImGui::PushID(EMOJI_PALETTE_ID);
    // With this spacing a full row is 8 x 30 + 7 x 2 = 254 points wide.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(EMOJI_PALETTE_SPACING, EMOJI_PALETTE_SPACING));
    ImGui::BeginGroup();
    emoji_palette_contents(app, texture_of);
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    ImGui::PopID();
}

void emoji_palette_contents(EditorApp& app, const EmojiTextureLookup& texture_of) {
    // Frameless: no fill until hovered or pressed.
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    // True once the current row holds a button, so SameLine never joins a new row to the previous
    // one. If position 3 has no picture, its row has seven buttons and position 8 still starts the
    // next.
    bool row_has_buttons = false;
    for (size_t i = 0; i < EMOJI_TABLE.size(); ++i) {
        const EmojiRecord& record = EMOJI_TABLE[i];
        if (std::optional<ImTextureID> texture = texture_of(record.emoji)) {
            if (row_has_buttons) ImGui::SameLine();
            row_has_buttons = true;
            ImGui::PushID(static_cast<int>(i));
            bool clicked = ImGui::ImageButton(*texture, ImVec2(EMOJI_PALETTE_BUTTON_SIZE, EMOJI_PALETTE_BUTTON_SIZE),
                                              ImVec2(0, 0), ImVec2(1, 1), 0);
            ImGui::PopID();
            if (clicked) {
                app.current_emoji = std::string(record.emoji);
                // The commit may delete a shape and shift the indices; its result can be ignored
                // because the selection is dropped just below.
                commit_text_edit(app);
                app.tool = Tool::Emoji;
                app.selected.reset();
                ImGui::CloseCurrentPopup();
            }
        }
        // Rows end by table position, so a missing picture moves nothing after it.
        if (i % EMOJI_PALETTE_COLUMNS == EMOJI_PALETTE_COLUMNS - 1) row_has_buttons = false;
    }
    ImGui::PopStyleColor();
}
