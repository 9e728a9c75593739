// The CPU rasteriser on small hand-made draw lists, and the damage it sends.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <array>
#include <functional>
#include <cstdint>
#include <map>
#include <vector>

#include "editor/mod/editor_app.hpp"
#include "platform/gui/headless.hpp"
#include "platform/gui/raster.hpp"

namespace {

// The worked cases below blend over 26, 26, 26 as the clear colour, so changing CLEAR_COLOUR means
// working words such as 141, 13, 13 out again.
constexpr uint32_t CLEAR = CLEAR_COLOUR;
constexpr uint32_t RED = 0xff0000;

// Target words 0xRRGGBB.
uint32_t word(uint8_t r, uint8_t g, uint8_t b) { return uint32_t{r} << 16 | uint32_t{g} << 8 | b; }

// (s * a + d * (255 - a)) / 255 to nearest, worked by hand in the tables below.
struct Canvas {
    int width, height;
    ImDrawListSharedData shared;
    // Built on the address of shared, so it has to stay declared after it.
    ImDrawList list{&shared};
    std::map<ImTextureID, RasterTexture> textures;
    // RasterTexture is given a pointer to these bytes, which is why they live in the canvas and
    // last until draw has run.
    std::vector<uint8_t> white{255, 255, 255, 255};

    // The order matters: _ResetForNewFrame takes the list's flags from shared and empties its
    // stacks, so shared is filled in before it and the clip rectangle and texture are pushed after
    // it.
    Canvas(int w, int h) : width(w), height(h) {
        shared.ClipRectFullscreen = ImVec4(0, 0, float(w), float(h));
        // Solid shapes sample the texture at this one coordinate. It is the centre of the single
        // white texel, so the vertex colour comes out unchanged.
        shared.TexUvWhitePixel = ImVec2(0.5f, 0.5f);
        shared.InitialFlags = ImDrawListFlags_None; // no anti-aliasing fringes unless asked
        textures[id(1)] = RasterTexture{white.data(), 1, 1, TexelFormat::Rgba};
        list._ResetForNewFrame();
        list.PushClipRectFullScreen();
        list.PushTextureID(id(1));
    }
    static ImTextureID id(uintptr_t n) { return reinterpret_cast<ImTextureID>(n); }

    // Wraps the list in an ImDrawData by hand, as no ImGui frame is running, then passes it
    // through prepare_frame and draw_frame. It returns the target row by row from the top, without
    // padding.
    std::vector<uint32_t> draw() {
        ImDrawList* lists[] = {&list};
        ImDrawData data;
        data.Valid = true;
        data.CmdLists = lists;
        data.CmdListsCount = 1;
        data.TotalVtxCount = list.VtxBuffer.Size;
        data.TotalIdxCount = list.IdxBuffer.Size;
        data.DisplayPos = ImVec2(0, 0);
        data.DisplaySize = ImVec2(float(width), float(height));
        data.FramebufferScale = ImVec2(1, 1);
        RasterFrame frame;
        // An id that was never registered gives null rather than a default texture.
        prepare_frame(data, [this](ImTextureID t) -> const RasterTexture* {
            auto found = textures.find(t);
            return found == textures.end() ? nullptr : &found->second;
        }, width, height, frame);
        // A pixel that draw_frame failed to write would read back as adbeef, a colour none of the
        // tests expect, so a missed clear shows up as well as a wrong shape.
        std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0xdeadbeef);
        draw_frame(frame, pixels.data(), size_t(width));
        // The expected words hold only 0xRRGGBB, so the top byte is dropped before comparing.
        for (uint32_t& p : pixels) p &= 0xffffff;
        return pixels;
    }

    // Two triangles by hand, in the order given.
    void triangles(const std::vector<ImVec2>& points, const std::vector<ImDrawIdx>& indices, ImU32 col) {
        // Room for exactly these counts has to be reserved before the PrimWrite calls, which write
        // straight into the buffers.
        list.PrimReserve(static_cast<int>(indices.size()), static_cast<int>(points.size()));
        // Taken before the vertices are written, because each PrimWriteVtx moves _VtxCurrentIdx
        // on. Read after four vertices, it would put every index four too high.
        const auto base = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
        for (const ImVec2& p : points) list.PrimWriteVtx(p, shared.TexUvWhitePixel, col);
        for (ImDrawIdx i : indices) list.PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
    }
};

// The width must be the one the canvas was made with, as the pixels carry no size of their own.
uint32_t at(const std::vector<uint32_t>& pixels, int width, int x, int y) { return pixels[size_t(y * width + x)]; }

// The source word has its alpha in the top byte. Several rows tell rounding from truncation: in
// the last one blue is (2 * 64 + 30 * 191) / 255 = 22.97, which must give 23 and not 22.
TEST(Raster, BlendingRoundsAsGlDoes) {
    struct Case {
        uint32_t dst, src, expected;
    } cases[] = {
        {word(26, 26, 26), 0xff000000u | RED, RED},                   // opaque
        {word(26, 26, 26), 0x00000000u | RED, word(26, 26, 26)},      // transparent
        {word(26, 26, 26), 0x80000000u | RED, word(141, 13, 13)},     // (255*128 + 26*127) / 255 = 140.95
        {word(200, 100, 0), 0x82000000u, word(98, 49, 0)},             // black at 130: c * 125 / 255
        {word(255, 255, 255), 0x82000000u, word(125, 125, 125)},
        {word(10, 20, 30), 0x40000000u | word(250, 128, 2), word(70, 47, 23)}, // 64: (250*64+10*191)/255 = 70.2
    };
    for (const Case& c : cases) {
        EXPECT_EQ(blend_over(c.dst, c.src) & 0xffffff, c.expected) << std::hex << c.dst << " " << c.src;
    }
}

TEST(Raster, SolidRectangleIsExact) {
    Canvas canvas(6, 5);
    canvas.list.AddRectFilled(ImVec2(1, 1), ImVec2(4, 3), IM_COL32(255, 0, 0, 255));
    // Starts on the row where the first rectangle ends. If that one spilled into row 3, half red
    // over red would stay pure red there instead of 141, 13, 13.
    canvas.list.AddRectFilled(ImVec2(0, 3), ImVec2(6, 5), IM_COL32(255, 0, 0, 128));
    std::vector<uint32_t> pixels = canvas.draw();
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            // Maximum edges are exclusive: the rectangle from 1, 1 to 4, 3 fills columns 1 to 3
            // and rows 1 and 2.
            uint32_t expected = y >= 3 ? word(141, 13, 13) : (x >= 1 && x < 4 && y >= 1 && y < 3) ? RED : CLEAR;
            EXPECT_EQ(at(pixels, 6, x, y), expected) << x << "," << y;
        }
    }
}

TEST(Raster, HalfPixelEdgesFollowTheTopLeftRule) {
    // Edges through pixel centres: the left and top ones keep their pixels.
    Canvas canvas(6, 6);
    canvas.list.AddRectFilled(ImVec2(1.5f, 0.5f), ImVec2(3.5f, 2.5f), IM_COL32(255, 0, 0, 255));
    std::vector<uint32_t> pixels = canvas.draw();
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            // Pixel centres lie at x + 0.5. The left edge at 1.5 runs through the centre of column
            // 1 and keeps it, while the right edge at 3.5 runs through that of column 3 and drops
            // it. Likewise rows 0 and 1 stay and row 2 goes.
            uint32_t expected = (x >= 1 && x < 3 && y >= 0 && y < 2) ? RED : CLEAR;
            EXPECT_EQ(at(pixels, 6, x, y), expected) << x << "," << y;
        }
    }
}

// Sixteen opaque texels whose red differs from one to the next, so a sample from the wrong place
// cannot pass. The largest step is 15 * 16 = 240, so no channel wraps.
std::vector<uint8_t> four_by_four() {
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 16; ++i) {
        rgba.insert(rgba.end(), {static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 16),
                                 static_cast<uint8_t>(i * 4), 255});
    }
    return rgba;
}

TEST(Raster, TexturedRectangleAtScaleOneIsACopy) {
    Canvas canvas(7, 6);
    std::vector<uint8_t> image = four_by_four();
    canvas.textures[Canvas::id(2)] = RasterTexture{image.data(), 4, 4, TexelFormat::Rgba};
    // Four texels over four pixels at whole coordinates: the centre of column 2, at 2.5, lies 0.5
    // into the image, exactly on the centre of texel 0. Filtering therefore has nothing to mix in.
    canvas.list.AddImage(Canvas::id(2), ImVec2(2, 1), ImVec2(6, 5));
    std::vector<uint32_t> pixels = canvas.draw();
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 7; ++x) {
            uint32_t expected = CLEAR;
            if (x >= 2 && x < 6 && y >= 1 && y < 5) {
                // Takes off the image's corner at 2, 1 to get the texel, then multiplies by four
                // bytes: pixel 3, 2 is texel 5, at byte 20.
                const uint8_t* t = &image[size_t(((y - 1) * 4 + (x - 2)) * 4)];
                expected = word(t[0], t[1], t[2]);
            }
            EXPECT_EQ(at(pixels, 7, x, y), expected) << x << "," << y;
        }
    }
}

TEST(Raster, TexturedRectangleAtHalfScaleIsBilinear) {
    // Each pixel centre falls between four texels: their mean.
    Canvas canvas(2, 2);
    std::vector<uint8_t> image = four_by_four();
    canvas.textures[Canvas::id(2)] = RasterTexture{image.data(), 4, 4, TexelFormat::Rgba};
    // At half scale the centre of pixel 0, at 0.5, maps to 1.0 in texels, the border between
    // texels 0 and 1, so both weigh the same.
    canvas.list.AddImage(Canvas::id(2), ImVec2(0, 0), ImVec2(2, 2));
    std::vector<uint32_t> pixels = canvas.draw();
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int dy = 0; dy < 2; ++dy) {
                    // Pixel x, y covers the block of texels from 2x, 2y. For pixel 0, 0 these are
                    // texels 0, 1, 4 and 5, with reds 0, 16, 64 and 80 and a mean of 40.
                    for (int dx = 0; dx < 2; ++dx) sum += image[size_t(((2 * y + dy) * 4 + 2 * x + dx) * 4 + c)];
                }
                const int got = static_cast<int>((at(pixels, 2, x, y) >> (16 - 8 * c)) & 0xff);
                // The means of this image are whole numbers, so the tolerance only leaves room for
                // rounding inside the sampler.
                EXPECT_NEAR(got, sum / 4, 1.0) << x << "," << y << " channel " << c;
            }
        }
    }
}

// In the fractional case, position and size are truncated separately and y counts from the bottom.
// The bottom edge is 6 - 3.2 = 2.8, so 2, and the height is 1.7, so 1. That is row 2 from the
// bottom, which is row 3 from the top.
TEST(Raster, ClipRectangleIsRespectedToThePixel) {
    struct Case {
        ImVec2 min, max;
        PixelRect inside; // as GL's scissor truncates
    } cases[] = {
        {{1, 1}, {3, 3}, {1, 1, 3, 3}},
        {{1.5f, 1.5f}, {3.7f, 3.2f}, {1, 3, 3, 4}}, // x from 1, 2 wide; rows from the bottom: 6 - 3.2
        {{0, 0}, {8, 6}, {0, 0, 8, 6}},
    };
    for (const Case& c : cases) {
        Canvas canvas(8, 6);
        canvas.list.PushClipRect(c.min, c.max);
        // Reaches past the target on all sides, so the clip rectangle alone decides which pixels
        // turn red.
        canvas.list.AddRectFilled(ImVec2(-5, -5), ImVec2(20, 20), IM_COL32(255, 0, 0, 255));
        canvas.list.PopClipRect();
        std::vector<uint32_t> pixels = canvas.draw();
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 8; ++x) {
                const bool in = x >= c.inside.x0 && x < c.inside.x1 && y >= c.inside.y0 && y < c.inside.y1;
                EXPECT_EQ(at(pixels, 8, x, y), in ? RED : CLEAR) << x << "," << y << " clip " << c.min.x;
            }
        }
    }
}

TEST(Raster, TwoTrianglesOfAQuadBlendEachPixelOnce) {
    // A pixel on the shared edge that both triangles drew would be blended twice and come out as
    // 198, 6, 6, which is neither this word nor CLEAR.
    const uint32_t once = word(141, 13, 13);
    struct Case {
        const char* name;
        std::vector<ImVec2> points;
        std::vector<ImDrawIdx> indices;
    } cases[] = {
        // Axis-aligned, cut along the other diagonal than ImGui's rectangles.
        {"axis-aligned", {{1, 1}, {7, 1}, {7, 6}, {1, 6}}, {0, 1, 3, 1, 2, 3}},
        // A parallelogram with a slanted shared edge and unaligned corners.
        {"slanted", {{1.3f, 0.7f}, {6.2f, 1.9f}, {6.9f, 7.4f}, {2.1f, 6.1f}}, {0, 1, 2, 0, 2, 3}},
    };
    for (const Case& c : cases) {
        Canvas canvas(9, 9);
        canvas.triangles(c.points, c.indices, IM_COL32(255, 0, 0, 128));
        std::vector<uint32_t> pixels = canvas.draw();
        int covered = 0;
        for (uint32_t p : pixels) {
            EXPECT_TRUE(p == CLEAR || p == once) << c.name << ": " << std::hex << p;
            covered += p == once;
        }
        // The name is a plain char pointer, so one side is made a string to compare the text and
        // not the addresses.
        if (c.name == std::string("axis-aligned")) {
            // Columns 1 to 6 and rows 1 to 5. The exact count also catches a gap along the
            // diagonal, which would otherwise pass as CLEAR.
            EXPECT_EQ(covered, 6 * 5);
        }
        // The slanted shape has an area of about 25.5 pixels and one of its triangles about 13, so
        // this bound fails if a triangle is lost.
        EXPECT_GT(covered, 20) << c.name;
    }
}

TEST(Raster, GlyphQuadTakesItsVertexColour) {
    // An Alpha8 atlas: white at these alphas, drawn in green over the clear grey.
    Canvas canvas(4, 3);
    std::vector<uint8_t> atlas{255, 0, 128, 64};
    canvas.textures[Canvas::id(3)] = RasterTexture{atlas.data(), 4, 1, TexelFormat::Alpha8};
    // PrimRectUV adds to whatever command is current, so the atlas has to be pushed first and
    // popped afterwards.
    canvas.list.PushTextureID(Canvas::id(3));
    canvas.list.PrimReserve(6, 4);
    canvas.list.PrimRectUV(ImVec2(0, 1), ImVec2(4, 2), ImVec2(0, 0), ImVec2(1, 1), IM_COL32(0, 255, 0, 255));
    canvas.list.PopTextureID();
    std::vector<uint32_t> pixels = canvas.draw();
    // (255 * a + 26 * (255 - a)) / 255 for green, 26 * (255 - a) / 255 for red and blue.
    const uint32_t expected[] = {word(0, 255, 0), word(26, 26, 26), word(13, 141, 13), word(19, 83, 19)};
    // Each of the four pixels lands on one texel centre. For alpha 64, green is (255 * 64 + 26 *
    // 191) / 255 = 83.47, so 83, and red and blue are 26 * 191 / 255 = 19.47, so 19.
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(at(pixels, 4, x, 1), expected[x]) << x;
        EXPECT_EQ(at(pixels, 4, x, 0), CLEAR);
        EXPECT_EQ(at(pixels, 4, x, 2), CLEAR);
    }
}

// Damage: a frame sends only what changed.

void shape_at(Gui&, ImVec2 at) {
    // The background list belongs to the running ImGui frame, so this may only be called from
    // inside gui.frame.
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    // An opaque backdrop that stays the same from frame to frame, so the square is the only
    // possible source of damage.
    draw->AddRectFilled(ImVec2(0, 0), ImVec2(640, 480), IM_COL32(40, 60, 80, 255));
    draw->AddRectFilled(at, ImVec2(at.x + 10, at.y + 10), IM_COL32(255, 0, 0, 255));
}

// The counters speak for the latest frame alone: they must fall back to zero after a first frame
// that sent the whole window.
TEST(RasterDamage, AnIdenticalFrameSendsNothing) {
    HeadlessGui gui({.width = 640, .height = 480, .render = true});
    gui.frame([](Gui& g) { shape_at(g, ImVec2(100, 100)); });
    EXPECT_EQ(gui.pixels_sent(), size_t{640} * 480);
    gui.frame([](Gui& g) { shape_at(g, ImVec2(100, 100)); });
    EXPECT_EQ(gui.pixels_sent(), 0u);
    EXPECT_EQ(gui.rects_sent(), 0u);
    // After an expose the same picture has to be sent whole again, even though nothing in the draw
    // list changed.
    gui.expose();
    gui.frame([](Gui& g) { shape_at(g, ImVec2(100, 100)); });
    EXPECT_EQ(gui.pixels_sent(), size_t{640} * 480);
}

// The counts hold only while each 10 by 10 square lies within a single tile. A new tile size or
// new positions may put a square across a border and raise them.
TEST(RasterDamage, AMovedShapeSendsItsOldAndNewPlaces) {
    HeadlessGui gui({.width = 640, .height = 480, .render = true});
    gui.frame([](Gui& g) { shape_at(g, ImVec2(100, 100)); });
    gui.frame([](Gui& g) { shape_at(g, ImVec2(300, 200)); });
    // One tile around each place.
    EXPECT_EQ(gui.pixels_sent(), size_t{2} * TILE_COLUMNS * BAND_ROWS);
    EXPECT_EQ(gui.rects_sent(), 2u);
    RgbaImage sent = gui.screen();

    // The same as a frame drawn whole.
    HeadlessGui whole({.width = 640, .height = 480, .render = true});
    whole.frame([](Gui& g) { shape_at(g, ImVec2(300, 200)); });
    // The first window was patched in two places and the second painted in one go. Equal pixels
    // show that the patches left nothing stale behind.
    EXPECT_EQ(sent.pixels, whole.screen().pixels);
    // The probes lie 5 pixels inside the new and the old square: the first must be red, the second
    // must show the backdrop again.
    const uint8_t* moved = &sent.pixels[(size_t{205} * 640 + 305) * 4];
    const uint8_t* left = &sent.pixels[(size_t{105} * 640 + 105) * 4];
    EXPECT_EQ((std::array<uint8_t, 3>{moved[0], moved[1], moved[2]}), (std::array<uint8_t, 3>{255, 0, 0}));
    EXPECT_EQ((std::array<uint8_t, 3>{left[0], left[1], left[2]}), (std::array<uint8_t, 3>{40, 60, 80}));
}

// Strokes in one draw list, as the canvas draws its shapes.
void strokes(Gui&, const std::vector<std::vector<ImVec2>>& lines) {
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    draw->AddRectFilled(ImVec2(0, 0), ImVec2(320, 240), IM_COL32(40, 60, 80, 255));
    for (const auto& line : lines) {
        draw->AddPolyline(line.data(), static_cast<int>(line.size()), IM_COL32(230, 50, 50, 255), ImDrawFlags_None,
                          3.0f);
    }
}

TEST(RasterDamage, FramesTakingOverTheLastFramesPrimitivesDrawAsWholeFrames) {
    // A stroke growing at the end, one changing in the middle, one dropped:
    // each frame must show what a frame drawn whole shows.
    std::vector<std::vector<ImVec2>> lines = {
        {{10, 10}, {60, 40}, {100, 20}}, {{20, 100}, {80, 120}, {140, 90}}, {{200, 30}, {250, 80}}};
    // The changes add up, since each lambda edits the same lines. The erase comes late because it
    // shifts the indices that the earlier ones use.
    const std::vector<std::function<void()>> changes = {
        [&] { lines[2].push_back({270, 150}); },
        [&] { lines[2].push_back({300, 200}); },
        [&] { lines[1][1] = ImVec2(85, 160); },
        [&] { lines.erase(lines.begin()); },
        [&] {},
    };
    HeadlessGui gui({.width = 320, .height = 240, .render = true});
    gui.frame([&](Gui& g) { strokes(g, lines); });
    for (size_t k = 0; k < changes.size(); ++k) {
        changes[k]();
        gui.frame([&](Gui& g) { strokes(g, lines); });
        // A fresh window has no earlier frame to take anything from, which makes it the reference
        // for the window that lives through all the changes.
        HeadlessGui whole({.width = 320, .height = 240, .render = true});
        whole.frame([&](Gui& g) { strokes(g, lines); });
        EXPECT_EQ(gui.screen().pixels, whole.screen().pixels) << "after change " << k;
        // Without this bound, sending the whole window every time would pass the pixel comparison
        // too.
        EXPECT_LT(gui.pixels_sent(), size_t{320} * 240) << "after change " << k;
    }
    EXPECT_EQ(gui.pixels_sent(), 0u); // the last change changed nothing
}

TEST(RasterDamage, TheOverlayDarkensAsTheEarlyPicture) {
    // The early picture paints c * 125 / 255 rounded; the first frame must match it.
    RgbaImage shot{64, 48, std::vector<uint8_t>(size_t{64} * 48 * 4, 255)};
    // Steps one pixel of four bytes at a time, so i / 4 is the pixel number. Alpha keeps its 255.
    for (size_t i = 0; i < shot.pixels.size(); i += 4) {
        shot.pixels[i] = static_cast<uint8_t>(i / 4 % 256);
        shot.pixels[i + 1] = static_cast<uint8_t>(255 - i / 4 % 256);
        shot.pixels[i + 2] = static_cast<uint8_t>(i / 4 * 7 % 256);
    }
    HeadlessGui gui({.width = 64, .height = 48, .render = true});
    auto app = new_editor_app(CapturedImage{shot, 0, 0}, Config{}, 0, true);
    gui.frame(*app);
    RgbaImage face = gui.screen();
    // Stops here on a wrong width, since the loops below index the pixels with a row of 64.
    ASSERT_EQ(face.width, 64u);
    // Away from the middle, where the hint is drawn.
    for (uint32_t y : {0u, 1u, 46u, 47u}) {
        for (uint32_t x = 0; x < 64; ++x) {
            for (size_t c = 0; c < 3; ++c) {
                const size_t i = (size_t{y} * 64 + x) * 4 + c;
                // Adding 127 turns the truncating division into rounding to nearest: a channel of
                // 2 gives (250 + 127) / 255 = 1, where plain division would give 0.
                EXPECT_EQ(face.pixels[i], (shot.pixels[i] * 125 + 127) / 255) << x << "," << y << " " << c;
            }
        }
    }
}

} // namespace
