/*
 * Bakes both faces at whole pixel sizes into one ImGui atlas and keeps it up to date as new sizes
 * and characters turn up. During a frame, font_for() and want_monospace_glyphs() just record what
 * is lacking; rebuild_fonts_if_needed() bakes it between frames. A bake starts the atlas over and
 * replaces the ImFont pointers in `baked`, so none may be kept across one. The FontSet owns or
 * borrows the font data and glyph ranges the atlas points to, and these must outlive its use of
 * them.
 */
#include "platform/gui/fonts.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fontconfig/fontconfig.h>

#include "utf8.hpp"

namespace {

// Latin with its extensions and general punctuation (the overlay's em dash)
// for the interface; typed text also gets Greek, Cyrillic, currency signs and
// arrows up front, and any other character of the face once a text holds it.
// Fewer glyphs keep the atlas small and its first upload quick.
const ImWchar PROPORTIONAL_GLYPHS[] = {0x0020, 0x017F, 0x2000, 0x206F, 0};
const ImWchar MONOSPACE_GLYPHS[] = {
    0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x206F, 0x20A0, 0x20CF, 0x2190, 0x21FF, 0,
};
// Characters asked for beyond those, at most: the face has fewer than this.
constexpr size_t MAX_EXTRA_GLYPHS = 4096;
// Where ImGui shows a character the face lacks; the saved image shows the
// face's glyph 0 there, so this one is drawn from it.
constexpr ImWchar MISSING_CHARACTER = 0xFFFD;

bool baked_up_front(char32_t c) {
    // The table holds inclusive first and last pairs, so the step is 2 and the closing 0 ends the
    // loop.
    for (size_t i = 0; MONOSPACE_GLYPHS[i] != 0; i += 2) {
        if (c >= MONOSPACE_GLYPHS[i] && c <= MONOSPACE_GLYPHS[i + 1]) return true;
    }
    return false;
}

// What ImGui's TrueType reader accepts; anything else would trip its asserts.
bool looks_like_truetype(std::span<const uint8_t> data) {
    // 12 bytes is the length of the header that opens such a file. Collections start with another
    // tag and are refused, which fits an atlas that takes no face index.
    if (data.size() < 12) return false;
    static const uint8_t tags[][4] = {{0, 1, 0, 0}, {'t', 'r', 'u', 'e'}, {'O', 'T', 'T', 'O'}};
    for (const auto& tag : tags) {
        if (std::memcmp(data.data(), tag, 4) == 0) return true;
    }
    return false;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string fontconfig_sans_path() {
    std::string path;
    // A configuration of its own, not fontconfig's shared current one, so destroying it below
    // affects no other user.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return path;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    if (pattern) {
        // FcFontMatch() expects both substitutions to have been applied to the pattern, in this
        // order.
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        if (match) {
            FcChar8* file = nullptr;
            int index = 0;
            // Collections need a face index that the atlas does not take here.
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file &&
                (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch || index == 0)) {
                // The string belongs to `match`, so it is copied before the pattern is destroyed.
                path = reinterpret_cast<const char*>(file);
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return path;
}

void monospace_ranges(FontSet& fonts) {
    // Drops the table's closing 0, which would end the list before the extra characters. Each of
    // those becomes a range of one: U+4E2D adds 0x4E2D twice. A single 0 then closes the whole
    // list.
    fonts.monospace_ranges.assign(std::begin(MONOSPACE_GLYPHS), std::end(MONOSPACE_GLYPHS) - 1);
    for (char32_t c : fonts.monospace_extra) {
        fonts.monospace_ranges.push_back(static_cast<ImWchar>(c));
        fonts.monospace_ranges.push_back(static_cast<ImWchar>(c));
    }
    fonts.monospace_ranges.push_back(0);
}

// ImGui's vertical metrics for a face baked at `pixels`, as its TrueType
// builder sets them, so that the glyph lines up with the face's own.
struct BakedMetrics {
    float scale = 0;
    float ascent = 0;
};
// Scales the face so that ascender to descender fills `pixels`. With ascender 768, descender -256
// and 16 pixels, the height is 1024, the scale 1/64 and the ascent floor(12 + 1) = 13. A face
// without height gets scale 0, which reserve_missing_glyph() takes as nothing to draw.
BakedMetrics baked_metrics(const FontMetrics& m, int pixels) {
    const float height = static_cast<float>(m.ascender) - static_cast<float>(m.descender);
    if (!(height > 0)) return {};
    const float scale = static_cast<float>(pixels) / height;
    return {scale, std::floor(static_cast<float>(m.ascender) * scale + 1)};
}

struct MissingGlyphSlot {
    // -1 means nothing was reserved, and build_atlas() then skips the painting.
    int rect = -1;
    int pixels = 0;
};

// Reserves the missing-character glyph in a monospace font of the atlas.
MissingGlyphSlot reserve_missing_glyph(ImFontAtlas& atlas, const FontSet& fonts, const BakedFont& baked) {
    if (!fonts.missing_glyph || baked.kind != FontKind::Monospace) return {};
    const BakedMetrics m = baked_metrics(fonts.missing_glyph->metrics, baked.pixels);
    if (m.scale <= 0) return {};
    const float advance = static_cast<float>(fonts.missing_glyph->advance) * m.scale;
    // Rounded up so the last partial column fits: an advance of 8.2 reserves 9 pixels. The glyph
    // still advances by the unrounded 8.2.
    const int width = std::max(1, static_cast<int>(std::ceil(advance)));
    const int height = baked.pixels + 2;
    return {atlas.AddCustomRectFontGlyph(baked.font, MISSING_CHARACTER, width, height, advance), baked.pixels};
}

// Draws glyph 0 into its reserved place in the built atlas.
void paint_missing_glyph(ImFontAtlas& atlas, const FontSet& fonts, const MissingGlyphSlot& slot) {
    const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(slot.rect);
    if (!rect || !atlas.TexPixelsAlpha8 || !fonts.missing_glyph->outline) return;
    const BakedMetrics m = baked_metrics(fonts.missing_glyph->metrics, slot.pixels);
    // A copy, because the points are changed in place and the kept outline serves the other sizes
    // and later bakes.
    std::vector<OutlineSegment> segments = fonts.missing_glyph->outline->segments;
    // Font y grows upward from the baseline and image y downward from the top, so y is flipped
    // around the ascent: with an ascent of 13, a point on the baseline lands at 13.
    auto place = [&](OutlinePoint& p) { p = {p.x * m.scale, m.ascent - p.y * m.scale}; };
    for (OutlineSegment& segment : segments) {
        for (OutlinePoint& p : segment.p) place(p);
    }
    const std::vector<float> coverage = rasterize_outline(segments, rect->Width, rect->Height);
    if (coverage.empty()) return;
    for (int y = 0; y < rect->Height; ++y) {
        for (int x = 0; x < rect->Width; ++x) {
            const float c = std::clamp(coverage[static_cast<size_t>(y) * rect->Width + x], 0.0f, 1.0f);
            atlas.TexPixelsAlpha8[static_cast<size_t>(rect->Y + y) * atlas.TexWidth + rect->X + x] =
                static_cast<unsigned char>(std::lround(c * 255));
        }
    }
}

void add_font(ImFontAtlas& atlas, const FontSet& fonts, BakedFont& baked) {
    ImFontConfig config;
    // The bytes belong to the FontSet or its caller; otherwise the atlas would free them when
    // cleared.
    config.FontDataOwnedByAtlas = false;
    // Baked at the physical size, so no sub-pixel copies are needed.
    config.OversampleH = 1;
    config.OversampleV = 1;
    config.SizePixels = static_cast<float>(baked.pixels);
    std::span<const uint8_t> data = baked.kind == FontKind::Monospace
                                        ? fonts.monospace
                                        : std::span<const uint8_t>(fonts.proportional);
    if (data.empty()) {
        baked.font = atlas.AddFontDefault(&config);
    } else {
        baked.font = atlas.AddFontFromMemoryTTF(const_cast<uint8_t*>(data.data()), static_cast<int>(data.size()),
                                                config.SizePixels, &config,
                                                baked.kind == FontKind::Monospace ? fonts.monospace_ranges.data()
                                                                                  : PROPORTIONAL_GLYPHS);
    }
}

void build_atlas(FontSet& fonts) {
    ImFontAtlas& atlas = *fonts.atlas;
    // Clearing also drops the font configs that point to the old ranges, so the vector may be
    // refilled only after this.
    atlas.Clear();
    monospace_ranges(fonts);
    // Kept between bakes; set_monospace_face() resets it. A failed read leaves it empty, so the
    // next bake tries again.
    if (!fonts.monospace.empty() && !fonts.missing_glyph) {
        if (auto glyph = read_lone_glyph(fonts.monospace, 0)) fonts.missing_glyph = std::move(*glyph);
    }
    std::vector<MissingGlyphSlot> slots;
    for (BakedFont& baked : fonts.baked) {
        add_font(atlas, fonts, baked);
        slots.push_back(reserve_missing_glyph(atlas, fonts, baked));
    }
    // The order is fixed: places must be reserved before the build packs them, and their position
    // and the pixel buffer exist only after it. Painting has to be done before the texture is
    // uploaded.
    atlas.Build();
    for (const MissingGlyphSlot& slot : slots) {
        if (slot.rect >= 0) paint_missing_glyph(atlas, fonts, slot);
    }
}

} // namespace

std::vector<uint8_t> load_proportional_face() {
    std::string path = fontconfig_sans_path();
    if (!path.empty()) {
        // An unreadable file gives empty data, which fails the check and leads on to DejaVu Sans.
        std::vector<uint8_t> data = read_file(path);
        if (looks_like_truetype(data)) return data;
    }
    std::vector<uint8_t> data = read_file(DEJAVU_SANS_PATH);
    if (looks_like_truetype(data)) return data;
    return {};
}

int font_pixels(float size_points, float pixels_per_point) {
    float px = size_points * pixels_per_point;
    // Written as a negation so that NaN also ends up as 1. Both limits are tested before rounding,
    // so lround() gets no huge value. For example, 13 points at 1.5 pixels per point is 19.5,
    // which rounds to 20.
    if (!(px >= 1.0f)) return 1;
    if (px >= static_cast<float>(MAX_FONT_PIXELS)) return MAX_FONT_PIXELS;
    return static_cast<int>(std::lround(px));
}

FontSet make_font_set(float pixels_per_point, std::span<const uint8_t> monospace, std::vector<uint8_t> proportional) {
    FontSet fonts;
    fonts.atlas = std::make_unique<ImFontAtlas>();
    fonts.pixels_per_point = pixels_per_point;
    fonts.monospace = looks_like_truetype(monospace) ? monospace : std::span<const uint8_t>();
    fonts.proportional = looks_like_truetype(proportional) ? std::move(proportional) : std::vector<uint8_t>();
    for (float size : PROPORTIONAL_BAKED_SIZES) {
        fonts.baked.push_back({FontKind::Proportional, font_pixels(size, pixels_per_point), true, 0, nullptr});
    }
    for (float size : MONOSPACE_BAKED_SIZES) {
        fonts.baked.push_back({FontKind::Monospace, font_pixels(size, pixels_per_point), true, 0, nullptr});
    }
    build_atlas(fonts);
    // Returning the set moves it at most, which leaves the vectors' buffers where the atlas
    // points.
    return fonts;
}

void want_monospace_glyphs(FontSet& fonts, std::string_view text) {
    // Most text is ASCII, baked up front.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return;
    // The face itself is not consulted: a character it lacks is recorded as well, so drawing the
    // same text again does not ask for another rebuild.
    for (char32_t c : decode_utf8(text)) {
        // ImGui here holds characters of the basic plane only.
        if (c > 0xFFFF || baked_up_front(c) || c == MISSING_CHARACTER) continue;
        // Finds both a duplicate and the place that keeps the list sorted, which this search
        // relies on.
        auto at = std::lower_bound(fonts.monospace_extra.begin(), fonts.monospace_extra.end(), c);
        if (at != fonts.monospace_extra.end() && *at == c) continue;
        if (fonts.monospace_extra.size() >= MAX_EXTRA_GLYPHS) return;
        fonts.monospace_extra.insert(at, c);
        fonts.glyphs_wanted = true;
    }
}

void set_monospace_face(FontSet& fonts, std::span<const uint8_t> monospace) {
    fonts.monospace = looks_like_truetype(monospace) ? monospace : std::span<const uint8_t>();
    // Glyph 0 of the old face must not be painted for the new one. The extra characters stay and
    // are baked from the new face.
    fonts.missing_glyph.reset();
    build_atlas(fonts);
}

// Returns an exact match, else the closest size of that kind for now. With 13 and 20 baked, a
// request for 18 gets 20 and puts 18 in `wanted`. On a tie the earlier entry wins.
ImFont* font_for(FontSet& fonts, FontKind kind, float size_points) {
    int pixels = font_pixels(size_points, fonts.pixels_per_point);
    BakedFont* nearest = nullptr;
    for (BakedFont& baked : fonts.baked) {
        if (baked.kind != kind) continue;
        if (baked.pixels == pixels) {
            baked.last_used = fonts.frame;
            return baked.font;
        }
        if (!nearest || std::abs(baked.pixels - pixels) < std::abs(nearest->pixels - pixels)) nearest = &baked;
    }
    bool asked = std::any_of(fonts.wanted.begin(), fonts.wanted.end(),
                             [&](const BakedFont& w) { return w.kind == kind && w.pixels == pixels; });
    // Stamped with the current frame, so the new size is not the first to be evicted by the
    // rebuild.
    if (!asked) fonts.wanted.push_back({kind, pixels, false, fonts.frame, nullptr});
    return nearest ? nearest->font : nullptr;
}

bool rebuild_fonts_if_needed(FontSet& fonts) {
    if (fonts.wanted.empty() && !fonts.glyphs_wanted) return false;
    fonts.glyphs_wanted = false;
    for (const BakedFont& w : fonts.wanted) fonts.baked.push_back(w);
    fonts.wanted.clear();
    // Evicts before baking, so dropped sizes cost nothing. With 8 extra sizes and 2 wanted there
    // are 10, and the two with the lowest last_used go. Fixed sizes are not candidates, and
    // `oldest` is valid here because more than 8 others exist.
    for (;;) {
        size_t extra = std::count_if(fonts.baked.begin(), fonts.baked.end(), [](const BakedFont& b) { return !b.fixed; });
        if (extra <= MAX_EXTRA_SIZES) break;
        auto oldest = fonts.baked.end();
        for (auto it = fonts.baked.begin(); it != fonts.baked.end(); ++it) {
            if (!it->fixed && (oldest == fonts.baked.end() || it->last_used < oldest->last_used)) oldest = it;
        }
        fonts.baked.erase(oldest);
    }
    build_atlas(fonts);
    return true;
}
