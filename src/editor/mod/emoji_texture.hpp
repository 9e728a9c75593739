#pragma once
// The editor window's textures of the built-in emoji.
#include <optional>
#include <string_view>

#include <imgui.h>

struct EditorApp;
class Gui;

// The emoji's texture "emoji-{}" in this window, made on first request and
// cached in `emoji_textures`; none when the emoji has no picture.
std::optional<ImTextureID> emoji_texture(EditorApp& app, Gui& gui, std::string_view emoji);
