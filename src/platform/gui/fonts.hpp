#pragma once
// The two faces of the shell and the sizes baked into ImGui's font atlas.
// ImGui 1.86 bakes fixed pixel sizes, so fonts are baked at points x pixels
// per point and shown with FontGlobalScale = 1 / pixels per point; a size not
// baked yet is added by a rebuild between frames.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "platform/font_face.hpp"
#include "platform/gui/gui.hpp"

// Sizes every window gets up front: the default text, the overlay's label
// and hint (points).
inline constexpr float DEFAULT_FONT_SIZE = 13.0f;
inline constexpr float PROPORTIONAL_BAKED_SIZES[] = {13.0f, 14.0f, 20.0f};
inline constexpr float MONOSPACE_BAKED_SIZES[] = {13.0f};
// Bigger sizes are drawn scaled up from this one (pixels), to bound the atlas.
inline constexpr int MAX_FONT_PIXELS = 160;
// Sizes asked for on the fly that stay baked; the least recently used goes.
inline constexpr size_t MAX_EXTRA_SIZES = 8;

inline constexpr const char* DEJAVU_SANS_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct BakedFont {
    FontKind kind = FontKind::Proportional;
    int pixels = 0;
    bool fixed = false;
    uint64_t last_used = 0;
    ImFont* font = nullptr;
};

struct FontSet {
    std::unique_ptr<ImFontAtlas> atlas;
    float pixels_per_point = 1;
    std::span<const uint8_t> monospace;    // borrowed; empty: ImGui's built-in face
    std::vector<uint8_t> proportional;     // owned; empty: ImGui's built-in face
    std::vector<BakedFont> baked;
    std::vector<BakedFont> wanted;         // asked for, baked by the next rebuild
    uint64_t frame = 0;
    // Characters of the monospace face beyond the ones baked up front, as text
    // asks for them (sorted); `glyphs_wanted` until the next rebuild bakes them.
    std::vector<char32_t> monospace_extra;
    bool glyphs_wanted = false;
    std::vector<ImWchar> monospace_ranges; // what the atlas was given; it keeps pointing here
    std::optional<LoneGlyph> missing_glyph; // the monospace face's glyph 0, read once
};

// The desktop's sans-serif face through fontconfig, else DejaVu Sans; empty
// when neither can be read.
std::vector<uint8_t> load_proportional_face();

// Bakes the fixed sizes into a new atlas (no ImGui context needed, so it can
// run on another thread while the window is made).
FontSet make_font_set(float pixels_per_point, std::span<const uint8_t> monospace, std::vector<uint8_t> proportional);

// Makes sure that the characters of `text` the monospace face has are baked
// from the next rebuild on, as they are drawn in the saved image.
void want_monospace_glyphs(FontSet& fonts, std::string_view text);

// Swaps the monospace face and bakes the atlas again in place (its texture
// must be uploaded again).
void set_monospace_face(FontSet& fonts, std::span<const uint8_t> monospace);

// The baked font nearest to the request; records sizes still missing.
ImFont* font_for(FontSet& fonts, FontKind kind, float size_points);

// Between frames: bakes the missing sizes. True when the atlas changed (its
// texture must be uploaded again; ImFont pointers of earlier frames are gone).
bool rebuild_fonts_if_needed(FontSet& fonts);

// Pixel size a request maps to.
int font_pixels(float size_points, float pixels_per_point);
