/*
 * Drives the area selection over a captured screen from the first frame to the cropped,
 * annotatable image. The fixture feeds mouse events in points to a headless window, and the editor
 * turns the dragged rectangle into image pixels, a new texture and a series of window commands.
 * The tests read the results from the editor's mode and images and from what the headless window
 * recorded. Events only take effect once frames have run, so every gesture is followed by frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "editor/mod/editor_app.hpp"
#include "editor/mod/overlay.hpp"
#include "platform/gui/headless.hpp"

namespace {

// Each pixel tells where it came from: R, G the low bytes of x and y, B their
// high bits.
RgbaImage pattern(uint32_t w, uint32_t h) {
    RgbaImage image{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &image.pixels[(size_t{y} * w + x) * 4];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            // Bits 8 to 11 of x go into the low half and those of y into the high half, so
            // positions stay distinct up to 4095. Pixel (749, 599) is 2 * 256 + 237 and 2 * 256 +
            // 87, which gives R 237, G 87, B 0x22.
            p[2] = static_cast<uint8_t>((x >> 8) | ((y >> 8) << 4));
            p[3] = 255;
        }
    }
    return image;
}

// The position is not checked, so it must lie inside the image.
std::array<uint8_t, 4> pixel(const RgbaImage& image, uint32_t x, uint32_t y) {
    const uint8_t* p = &image.pixels[(size_t{y} * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// An editor in its overlay state with a window that covers the capture exactly. The capture's size
// is in pixels and the window's in points: 3840 x 2160 at 1.5 pixels per point is a window of 2560
// x 1440. `gui` is declared first so that it outlives `app` and the textures the app holds.
struct Overlay {
    HeadlessGui gui;
    std::unique_ptr<EditorApp> app;

    Overlay(uint32_t w, uint32_t h, float ppp, int32_t x = 0, int32_t y = 0)
        : gui({.width = static_cast<float>(w) / ppp, .height = static_cast<float>(h) / ppp, .pixels_per_point = ppp}) {
        app = new_editor_app(CapturedImage{pattern(w, h), x, y}, Config{}, 0, true);
        gui.frame(*app); // ImGui hovers only windows of the frame before
    }

    // Takes both ends in points. The frames before the release let the editor see the button held
    // at the far end; the later ones let it act on the release.
    void drag(ImVec2 from, ImVec2 to) {
        gui.mouse_move(from.x, from.y);
        gui.mouse_down();
        gui.mouse_move((from.x + to.x) / 2, (from.y + to.y) / 2);
        gui.mouse_move(to.x, to.y);
        gui.frames_until_idle([&](Gui& g) { app->update(g); });
        gui.mouse_up();
        gui.frames_until_idle([&](Gui& g) { app->update(g); });
    }
};

// The capture and its crop both use the name "shot", so the count tells whether the old texture is
// still alive beside the new one.
long shot_textures(const HeadlessGui& gui) {
    auto names = gui.texture_names();
    return std::count(names.begin(), names.end(), "shot");
}

// The order counts as well, since the tests compare the whole list: full screen is left before
// size and position are set.
std::vector<WindowCommand> switch_commands(ImVec2 size, ImVec2 position) {
    return {
        {WindowCommandKind::LeaveFullScreen},
        {WindowCommandKind::DecorationsOn},
        {WindowCommandKind::LevelNormal},
        {WindowCommandKind::InnerSize, size.x, size.y},
        {WindowCommandKind::OuterPosition, position.x, position.y},
    };
}

} // namespace

TEST(Overlay, StartsWithTheWholeCaptureAsTexture) {
    Overlay o(640, 480, 1);
    EXPECT_EQ(o.app->mode.kind, EditorMode::ChooseArea);
    EXPECT_EQ(o.gui.texture_names(), std::vector<std::string>{"shot"});
    EXPECT_EQ(o.gui.cursor(), PointerShape::Crosshair);
    EXPECT_TRUE(o.gui.commands().empty());
}

// At 1.5 pixels per point the drag covers pixels 150 to 750 across and 300 to 600 down, hence a
// crop of 600 x 300. The end is exclusive: the crop's last pixel is (749, 599) of the capture. The
// window lands 60 points above the selection, 200 - 60 = 140, and both directions must give the
// same result.
TEST(Overlay, DragCropsAndSwitchesTheWindowInEitherDirection) {
    struct Case {
        ImVec2 from, to;
    } cases[] = {{{100, 200}, {500, 400}}, {{500, 400}, {100, 200}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.x);
        Overlay o(3840, 2160, 1.5f);
        o.drag(c.from, c.to);
        ASSERT_EQ(o.app->mode.kind, EditorMode::Annotate);
        EXPECT_EQ(o.app->image.width, 600u);
        EXPECT_EQ(o.app->image.height, 300u);
        EXPECT_EQ(pixel(o.app->image, 0, 0), pixel(o.app->full_image, 150, 300));
        EXPECT_EQ(pixel(o.app->image, 599, 299), pixel(o.app->full_image, 749, 599));
        // 400 x 200 points of crop: 640 wide, and 130 higher plus the
        // toolbar's second line (36 points) at that width.
        EXPECT_EQ(o.gui.commands(), switch_commands({640, 366}, {100, 140}));
        // The texture now holds the crop; the capture's is gone a frame later.
        o.gui.frame(*o.app);
        EXPECT_EQ(shot_textures(o.gui), 1);
    }
}

TEST(Overlay, TheCropFramesTexturesLiveUntilItIsDrawn) {
    Overlay o(1280, 720, 1);
    o.gui.mouse_move(100, 100);
    o.gui.mouse_down();
    o.gui.mouse_move(300, 250);
    o.gui.frames_until_idle([&](Gui& g) { o.app->update(g); });
    // Taken before the release, because the crop replaces `shot_texture` and the old id could no
    // longer be asked for.
    ImTextureID capture = o.app->shot_texture->id();
    o.gui.mouse_up();
    // Exactly one frame: running until idle would go past the one in which both textures exist.
    o.gui.frame(*o.app); // the crop
    ASSERT_EQ(o.app->mode.kind, EditorMode::Annotate);
    // The frame painted the capture's texture before the crop replaced it:
    // it must still exist when the frame is drawn.
    bool painted = false;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        for (const ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer) painted = painted || cmd.TextureId == capture;
    }
    EXPECT_TRUE(painted);
    EXPECT_EQ(shot_textures(o.gui), 2);
    EXPECT_NE(o.app->shot_texture->id(), capture);
    o.gui.frame(*o.app);
    EXPECT_EQ(shot_textures(o.gui), 1);
}

TEST(Overlay, LabelShowsTheSizeInImagePixels) {
    // The corners come in reverse order and still give a size of 400 x 200 points, times 1.5 in
    // pixels.
    OverlayRect sel = selection_rect({500, 400}, {100, 200});
    EXPECT_EQ(selection_label(sel, 1.5f, 1.5f), "600 \u00d7 300");
    // Halves round away from zero.
    EXPECT_EQ(selection_label(selection_rect({0, 0}, {0.5f, 1.5f}), 1, 1), "1 \u00d7 2");
}

// Three points on either side are too few, however long the other side is. The pointer state must
// be cleared too, so that the next drag starts afresh.
TEST(Overlay, TooSmallDragReturnsToTheHint) {
    struct Case {
        ImVec2 to;
    } cases[] = {{{103, 150}}, {{150, 103}}, {{103, 103}}};
    for (const Case& c : cases) {
        Overlay o(640, 480, 1);
        o.drag({100, 100}, c.to);
        EXPECT_EQ(o.app->mode.kind, EditorMode::ChooseArea);
        EXPECT_FALSE(o.app->overlay_pointer);
        EXPECT_TRUE(o.gui.commands().empty());
        EXPECT_EQ(o.app->image.width, 0u); // still no crop
    }
}

// The height is the selection's plus 130, and 36 more when the toolbar needs two rows; the width
// is the selection's plus 16, and both have lower bounds. The first case gives 180 + 130 + 36 =
// 346, and its y of 20 - 60 is raised to 30. Near the lower right corner the window is pushed back
// to 1920 - 640 = 1280 and 1080 - 320 = 760. A width of 916 fits one row, 300 + 130 = 430; at 897
// it takes two, 466.
TEST(Overlay, WindowPlacement) {
    struct Case {
        const char* name;
        uint32_t w, h;
        float ppp;
        DesktopPoint origin;
        ImVec2 from, to;
        ImVec2 size, position;
    } cases[] = {
        {"20 points below the top is placed at y 30", 1920, 1080, 1, {0, 0}, {100, 20}, {300, 200}, {640, 346}, {100, 30}},
        {"origin shifts the window", 1920, 1080, 1, {-1920, 0}, {100, 200}, {500, 400}, {640, 366}, {100 - 1920, 140}},
        {"large selection is bounded", 3840, 2160, 1, {0, 0}, {0, 0}, {3000, 2000}, {1445, 800}, {0, 30}},
        {"kept inside the screen", 1920, 1080, 1, {0, 0}, {1800, 900}, {1900, 1000}, {640, 320}, {1280, 760}},
        // The canvas frame's 8-point margins either side; the toolbar on one row.
        {"wide enough for one toolbar row", 1920, 1080, 1, {0, 0}, {100, 200}, {1000, 500}, {916, 430}, {100, 140}},
        {"one point short of one row", 1920, 1080, 1, {0, 0}, {100, 200}, {981, 500}, {897, 466}, {100, 140}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Overlay o(c.w, c.h, c.ppp, c.origin.x, c.origin.y);
        o.drag(c.from, c.to);
        ASSERT_EQ(o.app->mode.kind, EditorMode::Annotate);
        EXPECT_EQ(o.gui.commands(), switch_commands(c.size, c.position));
    }
}

// From 600 to 700 only 40 pixels remain before the edge at 640. A start at 639.8 is rounded down
// to 639, which leaves one column rather than an empty crop.
TEST(Overlay, SelectionPastTheEdgeIsCutAtTheImage) {
    OverlayRect r{{0, 0}, {640, 480}};
    struct Case {
        OverlayRect sel;
        CropRect crop;
    } cases[] = {
        {{{600, 400}, {700, 500}}, {600, 400, 40, 80}},
        {{{-20, -10}, {30, 40}}, {0, 0, 50, 50}},
        {{{639.8f, 10}, {700, 20}}, {639, 10, 1, 10}},
    };
    for (const Case& c : cases) EXPECT_EQ(crop_for_selection(c.sel, r, 640, 480), c.crop);
}

// In the second round the button is still held when Escape comes, and the mode is checked first to
// make sure that a drag is really under way.
TEST(Overlay, EscapeClosesBeforeAndDuringADrag) {
    for (bool dragging : {false, true}) {
        Overlay o(640, 480, 1);
        if (dragging) {
            o.gui.mouse_move(10, 10);
            o.gui.mouse_down();
            o.gui.mouse_move(200, 200);
            o.gui.frames_until_idle([&](Gui& g) { o.app->update(g); });
            ASSERT_EQ(o.app->mode.kind, EditorMode::DragArea);
        }
        o.gui.key_press(Key::Escape);
        o.gui.frames_until_idle([&](Gui& g) { o.app->update(g); });
        EXPECT_TRUE(o.gui.close_requested());
    }
}
