/*
 * Checks the emoji palette at two levels. The layout tests draw the grid in a headless window with
 * made-up texture ids, read the images back from the draw list and sort them into rows of table
 * positions. The other tests use real textures: one counts them after two showings, the rest drive
 * a whole editor by mouse, opening the palette from the toolbar, clicking an emoji and checking
 * the state the click leaves behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "editor/mod/editor_app.hpp"
#include "editor/mod/emoji_palette.hpp"
#include "editor/shapes/emoji.hpp"
#include "platform/gui/headless.hpp"

namespace {

// Stand-in texture ids: table position + 1.
ImTextureID fake_texture(size_t position) { return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(position + 1)); }

// `position` is the index into EMOJI_TABLE recovered from the texture id, and `min` is the image's
// top left corner on screen.
struct PlacedImage {
    size_t position;
    ImVec2 min;
};

// The palette's images in drawing order, each with the table position its
// texture stands for.
std::vector<PlacedImage> images_of(const ImDrawList& list) {
    std::vector<PlacedImage> out;
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        auto id = reinterpret_cast<uintptr_t>(cmd.TextureId);
        // Ids made by fake_texture run from 1 to the table's size, so 0 and larger ids belong to
        // other drawing. A command without indices has no corner to measure.
        if (id == 0 || id > EMOJI_TABLE.size() || cmd.ElemCount == 0) continue;
        ImVec2 min(1e9f, 1e9f);
        for (unsigned i = 0; i < cmd.ElemCount; ++i) {
            ImVec2 p = list.VtxBuffer[list.IdxBuffer[cmd.IdxOffset + i]].pos;
            min = ImVec2(std::min(min.x, p.x), std::min(min.y, p.y));
        }
        out.push_back({id - 1, min});
    }
    return out;
}

// Rows of table positions, top to bottom.
std::vector<std::vector<size_t>> rows_of(const std::vector<PlacedImage>& images) {
    // Rounding y keeps images together that differ by a fraction of a pixel, and the ordered map
    // yields the rows from the top down. The pairs in a row then sort by x, so drawing order does
    // not matter.
    std::map<int, std::vector<std::pair<float, size_t>>> by_y;
    for (const PlacedImage& img : images) by_y[static_cast<int>(std::lround(img.min.y))].push_back({img.min.x, img.position});
    std::vector<std::vector<size_t>> rows;
    for (auto& [y, row] : by_y) {
        std::sort(row.begin(), row.end());
        rows.emplace_back();
        for (auto& [x, position] : row) rows.back().push_back(position);
    }
    return rows;
}

// Draws the grid for one frame and returns its rows. The lookup returns nothing for the record at
// `missing`, as if that emoji had no picture. The draw list is read before End, while the host is
// still the current window.
std::vector<std::vector<size_t>> palette_rows(std::optional<size_t> missing) {
    HeadlessGui gui;
    EditorApp app;
    std::vector<PlacedImage> images;
    float left = 0;
    gui.frame([&](Gui&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("palette host");
        left = ImGui::GetCursorScreenPos().x;
        emoji_palette_grid(app, [&](std::string_view emoji) -> std::optional<ImTextureID> {
            for (size_t i = 0; i < EMOJI_TABLE.size(); ++i) {
                if (EMOJI_TABLE[i].emoji == emoji) {
                    if (missing && i == *missing) return std::nullopt;
                    return fake_texture(i);
                }
            }
            return std::nullopt;
        });
        images = images_of(*ImGui::GetWindowDrawList());
        ImGui::End();
    });
    // The columns are 30 + 2 = 32 apart, so the third one starts at left + 64, and 64 modulo 32 is
    // 0.
    for (const PlacedImage& img : images) EXPECT_NEAR(std::fmod(img.min.x - left, 30 + 2), 0, 0.01) << img.position;
    return rows_of(images);
}

} // namespace

TEST(EmojiPalette, TenRowsOfEightInTableOrder) {
    auto rows = palette_rows(std::nullopt);
    ASSERT_EQ(rows.size(), 10u);
    size_t next = 0;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 8u);
        for (size_t position : row) EXPECT_EQ(position, next++);
    }
    EXPECT_EQ(EMOJI_TABLE[rows.front().front()].emoji, "\U0001F600");
    EXPECT_EQ(EMOJI_TABLE[rows.back().back()].emoji, "\U0001F355");
}

TEST(EmojiPalette, AMissingPictureShortensOnlyItsRow) {
    auto rows = palette_rows(3);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0], (std::vector<size_t>{0, 1, 2, 4, 5, 6, 7}));
    // Position 8 still opens the second row, so the emoji after the missing one do not move up to
    // fill the first.
    ASSERT_EQ(rows[1].size(), 8u);
    EXPECT_EQ(EMOJI_TABLE[rows[1].front()].emoji, "\U0001F60A");
}

TEST(EmojiPalette, TheFirstShowingMakesEveryTextureOnce) {
    HeadlessGui gui;
    EditorApp app;
    for (int i = 0; i < 2; ++i) {
        gui.frame([&](Gui& g) {
            ImGui::Begin("palette host");
            show_emoji_palette(app, g);
            ImGui::End();
        });
    }
    EXPECT_EQ(app.emoji_textures.size(), 80u);
    // The same number as in the map, so no further texture is alive after the second showing.
    EXPECT_EQ(gui.live_textures(), 80u);
}

namespace {

// The editor with the palette opened from the toolbar's Emoji button.
struct PaletteEditor {
    // Declared before the app, so the app and the textures it holds are destroyed while the gui
    // still exists.
    HeadlessGui gui{{.width = 1100, .height = 760}};
    EditorApp app;

    PaletteEditor() {
        app.image = RgbaImage{400, 300, std::vector<uint8_t>(400 * 300 * 4, 255)};
        app.mode.kind = EditorMode::Annotate;
        run();
        run();
    }
    void run() { gui.frames_until_idle([&](Gui& g) { app.update(g); }); }
    void click(ImVec2 at) {
        gui.mouse_move(at.x, at.y);
        // Lets the hover settle at the new place before the button goes down.
        run();
        gui.mouse_down();
        gui.mouse_up();
        run();
        gui.advance_time(1);
    }
    ImGuiWindow* popup() const { return GImGui->OpenPopupStack.Size > 0 ? GImGui->OpenPopupStack[0].Window : nullptr; }

    // Opens the palette with the Emoji button, found along the toolbar row.
    void open_palette() {
        ImGuiWindow* bar = ImGui::FindWindowByName("##toolbar");
        // The window's own id is the seed, which gives the same id as the widget gets when it is
        // submitted at the window's top level.
        ImGuiID emoji = ImHashStr("##tool7", 0, bar->ID);
        const ImGuiStyle& style = ImGui::GetStyle();
        float y = bar->Pos.y + style.WindowPadding.y + 4 + style.ItemSpacing.y + 16;
        for (float x = 1; x < 1100; x += 4) {
            gui.mouse_move(x, y);
            run();
            if (GImGui->HoveredId == emoji) {
                // The scan has only just crossed the button's left edge, so the click goes one
                // step further in.
                click(ImVec2(x + 4, y));
                return;
            }
        }
        // FAIL leaves only this function; the caller goes on and has to check popup() itself.
        FAIL() << "no Emoji button";
    }

    // Where the emoji at table position i is drawn in the open palette.
    std::optional<ImVec2> emoji_centre(size_t i) {
        ImGuiWindow* w = popup();
        if (!w) return std::nullopt;
        auto it = app.emoji_textures.find(std::string(EMOJI_TABLE[i].emoji));
        if (it == app.emoji_textures.end()) return std::nullopt;
        const ImDrawList& list = *w->DrawList;
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.TextureId != it->second.id() || cmd.ElemCount == 0) continue;
            // An image is two triangles with indices 0, 1, 2 and 0, 2, 3, so the first and third
            // index name opposite corners. Corners (10, 10) and (40, 40) give the centre (25, 25).
            ImVec2 p = list.VtxBuffer[list.IdxBuffer[cmd.IdxOffset]].pos;
            ImVec2 q = list.VtxBuffer[list.IdxBuffer[cmd.IdxOffset + 2]].pos;
            return ImVec2((p.x + q.x) / 2, (p.y + q.y) / 2);
        }
        return std::nullopt;
    }
};

} // namespace

TEST(EmojiPalette, AClickPicksTheEmojiCommitsAndCloses) {
    PaletteEditor e;
    e.app.history.shapes.push_back(Shape{{{1, 1}, {5, 5}}, "", 3, ShapeKind::Line, {0, 0, 0}});
    e.open_palette();
    ASSERT_TRUE(e.popup());
    // Typed and selected while the palette is open.
    e.app.text_edit = TextEditState{TextTarget{}, "typed", std::nullopt, {20, 20}};
    e.app.selected = 0;
    e.app.tool = Tool::Pen;
    e.run();
    std::optional<ImVec2> at = e.emoji_centre(79);
    ASSERT_TRUE(at);
    e.click(*at);
    EXPECT_EQ(e.app.current_emoji, "\U0001F355");
    EXPECT_EQ(e.app.tool, Tool::Emoji);
    EXPECT_FALSE(e.app.selected);
    EXPECT_FALSE(e.app.text_edit);
    // The line from the start plus the text that was being typed, which the click has committed.
    ASSERT_EQ(e.app.history.shapes.size(), 2u);
    EXPECT_EQ(e.app.history.shapes[1].text, "typed");
    EXPECT_FALSE(e.popup());
}

TEST(EmojiPalette, PickingTheCurrentEmojiStillSwitchesAndCloses) {
    PaletteEditor e;
    e.open_palette();
    // Moves away from the Emoji tool, so that finding it active later can only come from the
    // click.
    e.app.tool = Tool::Select;
    e.run();
    std::optional<ImVec2> at = e.emoji_centre(0);
    ASSERT_TRUE(at);
    e.click(*at);
    EXPECT_EQ(e.app.current_emoji, "\U0001F600");
    EXPECT_EQ(e.app.tool, Tool::Emoji);
    EXPECT_FALSE(e.popup());
}
