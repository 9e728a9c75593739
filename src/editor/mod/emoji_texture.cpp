/*
 * Looks up an emoji's texture in the app's cache and uploads it on a miss.
 */
#include "editor/mod/emoji_texture.hpp"

#include <string>

#include "editor/mod/editor_app.hpp"
#include "editor/shapes/emoji.hpp"
#include "platform/gui/gui.hpp"

std::optional<ImTextureID> emoji_texture(EditorApp& app, Gui& gui, std::string_view emoji) {
    std::string key(emoji);
    auto found = app.emoji_textures.find(key);
    if (found != app.emoji_textures.end()) return found->second.id();
    const RgbaImage* image = find_emoji_image(emoji);
    if (!image) return std::nullopt;
    Texture texture = gui.load_texture("emoji-" + key, *image);
    // Taken before the move below hands the texture to the cache, which keeps it alive for later
    // frames.
    ImTextureID id = texture.id();
    app.emoji_textures.emplace(std::move(key), std::move(texture));
    return id;
}
