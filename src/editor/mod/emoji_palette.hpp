#pragma once
// The popup grid from which the Emoji tool's emoji is picked.
#include <functional>
#include <optional>
#include <string_view>

#include <imgui.h>

struct EditorApp;
class Gui;

inline constexpr const char* EMOJI_PALETTE_ID = "emoji_palette";
inline constexpr int EMOJI_PALETTE_COLUMNS = 8;
inline constexpr float EMOJI_PALETTE_BUTTON_SIZE = 30.0f; // points
inline constexpr float EMOJI_PALETTE_SPACING = 2.0f;      // points, both ways

using EmojiTextureLookup = std::function<std::optional<ImTextureID>(std::string_view emoji)>;

// The contents of the Emoji button's popup.
void emoji_palette_menu(EditorApp& app, Gui& gui);
void show_emoji_palette(EditorApp& app, Gui& gui);
// The grid "emoji_palette" with its cell spacing around the contents.
void emoji_palette_grid(EditorApp& app, const EmojiTextureLookup& texture_of);
// One button per table position that has a texture, rows ended after every
// eighth position; a click picks the emoji, switches to the Emoji tool and
// closes the popup.
void emoji_palette_contents(EditorApp& app, const EmojiTextureLookup& texture_of);
