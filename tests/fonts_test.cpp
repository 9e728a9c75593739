// The shell's font atlas against the built-in face: every character a text
// holds is baked once asked for, and a character the face lacks shows the
// face's glyph 0, as in the saved image.
#include <gtest/gtest.h>

#include <imgui.h>

#include "editor/shapes/font.hpp"
#include "platform/gui/fonts.hpp"

namespace {

ImFont* monospace(FontSet& fonts) {
    for (const BakedFont& baked : fonts.baked) {
        if (baked.kind == FontKind::Monospace) return baked.font;
    }
    return nullptr;
}

unsigned char texel(const ImFontAtlas& atlas, float u, float v) {
    const int x = static_cast<int>(u * static_cast<float>(atlas.TexWidth));
    const int y = static_cast<int>(v * static_cast<float>(atlas.TexHeight));
    return atlas.TexPixelsAlpha8[static_cast<size_t>(y) * atlas.TexWidth + x];
}

} // namespace

TEST(Fonts, CharactersOfATextAreBakedOnceAskedFor) {
    FontSet fonts = make_font_set(1, builtin_font_data(), {});
    ASSERT_NE(monospace(fonts), nullptr);
    EXPECT_EQ(monospace(fonts)->FindGlyphNoFallback(U'≤'), nullptr) << "not baked up front";

    want_monospace_glyphs(fonts, "Plain ASCII text");
    EXPECT_FALSE(rebuild_fonts_if_needed(fonts));
    want_monospace_glyphs(fonts, "x \u2264 y, \u2500\u2500, \u1EBD");
    EXPECT_TRUE(rebuild_fonts_if_needed(fonts));
    for (ImWchar c : {ImWchar(0x2264), ImWchar(0x2500), ImWchar(0x1EBD), ImWchar('x')}) {
        EXPECT_NE(monospace(fonts)->FindGlyphNoFallback(c), nullptr) << "U+" << std::hex << c;
    }
    // Asked again, or a character the face lacks asked a second time: no rebuild.
    want_monospace_glyphs(fonts, "\u2264\u2713");
    EXPECT_TRUE(rebuild_fonts_if_needed(fonts));
    want_monospace_glyphs(fonts, "\u2264\u2713");
    EXPECT_FALSE(rebuild_fonts_if_needed(fonts));
}

TEST(Fonts, ACharacterTheFaceLacksShowsItsGlyphZero) {
    for (float ppp : {1.0f, 1.5f}) {
        SCOPED_TRACE(ppp);
        FontSet fonts = make_font_set(ppp, builtin_font_data(), {});
        ImFont* font = monospace(fonts);
        ASSERT_NE(font, nullptr);
        ASSERT_EQ(glyph_for(U'\u2713'), 0);
        const ImFontGlyph* missing = font->FindGlyph(0x2713);
        ASSERT_NE(missing, nullptr);
        EXPECT_EQ(missing->Codepoint, 0xFFFDu);
        // One column wide, as every other character.
        EXPECT_FLOAT_EQ(missing->AdvanceX, font->FindGlyph('M')->AdvanceX);

        // A hollow box: ink on its left edge, none in its middle.
        const ImFontAtlas& atlas = *fonts.atlas;
        const float mid_v = (missing->V0 + missing->V1) / 2;
        float left_u = -1;
        for (int x = 0; x < static_cast<int>(missing->X1 - missing->X0); ++x) {
            const float u = missing->U0 + (static_cast<float>(x) + 0.5f) / static_cast<float>(atlas.TexWidth);
            if (texel(atlas, u, mid_v) > 64) {
                left_u = u;
                break;
            }
        }
        ASSERT_GE(left_u, 0) << "no ink across the middle";
        EXPECT_EQ(texel(atlas, (missing->U0 + missing->U1) / 2, mid_v), 0);
        // Its top and bottom edges lie between the ascender and the baseline's descent.
        int inked_rows = 0;
        for (int y = 0; y < static_cast<int>(missing->Y1 - missing->Y0); ++y) {
            const float v = missing->V0 + (static_cast<float>(y) + 0.5f) / static_cast<float>(atlas.TexHeight);
            if (texel(atlas, left_u, v) > 64) ++inked_rows;
        }
        EXPECT_GT(inked_rows, font->FontSize / 2);
        EXPECT_LE(inked_rows, font->FontSize);
    }
}
