/*
 * Drives the whole editor through a headless ImGui and checks the toolbar from the outside: where
 * its items are, what a click does to the document, and how popups, sliders and Escape behave.
 * Editor owns the gui and the app; a test sets app state directly, runs frames until the gui is
 * idle, finds items by sweeping the pointer over the toolbar and comparing hovered IDs, then
 * clicks and inspects the state. ToolbarLayout is tested separately, as plain arithmetic on
 * widths. Since lookups read ImGui's global context, they need frames to have run first.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "editor/mod/editor_app.hpp"
#include "editor/mod/toolbar_layout.hpp"
#include "editor/shapes/font.hpp"
#include "platform/gui/headless.hpp"

namespace {

Shape line() { return Shape{{{10, 10}, {90, 40}}, "", 3, ShapeKind::Line, {9, 9, 9}}; }
Shape text_shape(std::string s) { return Shape{{{30, 30}}, std::move(s), 28, ShapeKind::Text, {1, 1, 1}}; }

// The editor window with a 400 x 300 screenshot, driven frame by frame.
struct Editor {
    // Declared before app, so it is constructed first and destroyed last.
    HeadlessGui gui;
    EditorApp app;

    explicit Editor(float width = 1100, float height = 760)
        : gui({.width = width, .height = height, .monospace_font = builtin_font_data()}) {
        // Opaque white: 4 bytes for each pixel, all 255.
        app.image = RgbaImage{400, 300, std::vector<uint8_t>(400 * 300 * 4, 255)};
        app.mode.kind = EditorMode::Annotate;
        run();
        run(); // ImGui hovers only windows it knew in the frame before
    }

    // Updates the app until nothing is pending. after_frame runs after each update but still
    // inside the frame, where the draw lists of that frame can be read; inspecting them after
    // run() would show just the last frame.
    void run(const std::function<void()>& after_frame = {}) {
        gui.frames_until_idle([&](Gui& g) {
            app.update(g);
            if (after_frame) after_frame();
        });
    }

    // Null until the first frame has created the window, which the constructor takes care of.
    ImGuiWindow* toolbar() const { return ImGui::FindWindowByName("##toolbar"); }
    ImGuiID id(const char* name) const {
        // Repeats ImGui's own hashing, with the window's ID as the seed. This finds items
        // submitted directly in the toolbar; one under a pushed ID would need that ID as its seed,
        // as the colour button below does.
        ImGuiID own = ImHashStr(name, 0, toolbar()->ID);
        // The colour edit's button sits inside the edit's own ID.
        return std::string(name) == "##colour" ? ImHashStr("##ColorButton", 0, own) : own;
    }

    float row_centre() const {
        const ImGuiStyle& style = ImGui::GetStyle();
        // Height of the middle of the first row: 16 is half of a 32-point button. The sum follows
        // the toolbar's layout and has to change with it, or the sweeps miss the buttons.
        return toolbar()->Pos.y + style.WindowPadding.y + 4 + style.ItemSpacing.y + 16;
    }

    // Which item is under the pointer along the toolbar row, as x ranges.
    std::map<ImGuiID, std::pair<float, float>> scan() {
        // For each ID the first and the last x at which it was hovered. Items on a wrapped second
        // row don't appear, since y stays on the first.
        std::map<ImGuiID, std::pair<float, float>> found;
        float y = row_centre();
        for (float x = 1; x < 1100; x += 2) {
            gui.mouse_move(x, y);
            run();
            ImGuiID hovered = GImGui->HoveredId;
            // Zero is ImGui's ID for no item, as in the gaps between buttons.
            if (hovered == 0) continue;
            auto [it, fresh] = found.try_emplace(hovered, x, x);
            if (!fresh) it->second.second = x;
        }
        // Leaves the pointer on the canvas, so no toolbar item stays hovered after the sweep.
        gui.mouse_move(600, 500);
        run();
        return found;
    }

    // Middle of the item's hovered range, or nullopt if the sweep of the first row didn't meet it.
    // It costs a full sweep and moves the pointer, so callers must move it back before they press.
    std::optional<ImVec2> centre_of(const char* name) {
        auto found = scan();
        auto it = found.find(id(name));
        if (it == found.end()) return std::nullopt;
        return ImVec2((it->second.first + it->second.second) / 2, row_centre());
    }

    void click(ImVec2 at, const std::function<void()>& after_frame = {}) {
        // The pointer arrives in a frame of its own, so the item is already hovered when the press
        // comes.
        gui.mouse_move(at.x, at.y);
        run(after_frame);
        gui.mouse_down();
        gui.mouse_up();
        run(after_frame);
        // ImGui takes two quick presses on one spot for a double click, so time moves on between
        // clicks.
        gui.advance_time(1);
    }

    // Finds the item first, then clicks it; false means it isn't on the first row, and tests
    // assert on that.
    bool click(const char* name) {
        std::optional<ImVec2> at = centre_of(name);
        if (!at) return false;
        click(*at);
        return true;
    }

    void typing(std::string text, TextTarget target = {}) {
        // Puts the editor into the state of typing without sending keys. The default target stands
        // for a new text; TextTarget::existing(i) re-edits shape i.
        app.text_edit = TextEditState{target, std::move(text), std::nullopt, {50, 50}};
        run();
    }

    bool popup_open() const { return GImGui->OpenPopupStack.Size > 0; }
};

// A state with the Undo and Redo buttons enabled, for their positions.
struct ButtonPositions {
    ImVec2 undo, redo;
};

// Measures in a throwaway editor. The positions hold in another Editor of the same default size,
// because the buttons don't move with the state.
ButtonPositions undo_redo_positions() {
    Editor e;
    // Empty entries suffice: the buttons are enabled by the stacks not being empty, and these
    // entries are never undone or redone.
    e.app.history.undo_stack.push_back({});
    e.app.history.redo_stack.push_back({});
    e.run();
    ButtonPositions p{};
    std::optional<ImVec2> undo = e.centre_of("##action0");
    std::optional<ImVec2> redo = e.centre_of("##action1");
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void.
    // If an item is missing, both positions stay (0, 0).
    EXPECT_TRUE(undo && redo);
    if (undo && redo) p = {*undo, *redo};
    return p;
}

} // namespace

// Every button's rectangle, found by hovering the toolbar point by point.
struct Box {
    // Starts inside out, so the first sample sets all four edges.
    float min_x = 1e9f, min_y = 1e9f, max_x = -1e9f, max_y = -1e9f;
};

// Unlike Editor::scan this covers the rows below the first too, at the price of a run for each
// point of a 2-point grid. The edges are sample positions, so a 32-point button measures about 30.
std::map<ImGuiID, Box> hovered_boxes(Editor& e, float width, float height) {
    std::map<ImGuiID, Box> found;
    for (float y = 1; y < height; y += 2) {
        for (float x = 1; x < width; x += 2) {
            e.gui.mouse_move(x, y);
            e.run();
            ImGuiID hovered = GImGui->HoveredId;
            if (hovered == 0) continue;
            Box& b = found[hovered];
            b.min_x = std::min(b.min_x, x);
            b.max_x = std::max(b.max_x, x);
            b.min_y = std::min(b.min_y, y);
            b.max_y = std::max(b.max_y, y);
        }
    }
    return found;
}

TEST(Toolbar, EveryButtonInsideTheNarrowestWindowWithEachTool) {
    const float width = 640, height = 320;
    const char* buttons[] = {"##action6", "##tool8",   "##tool0",   "##tool1",   "##tool2",   "##tool3",
                             "##tool4",   "##tool5",   "##tool6",   "##tool7",   "##action0", "##action1",
                             "##action2", "##action3", "##action4", "##action5"};
    std::optional<std::map<std::string, Box>> first;
    for (const auto& [tool, name] : {std::pair{Tool::Select, "Select"}, {Tool::Pen, "Pen"}, {Tool::Line, "Line"},
                                     {Tool::Arrow, "Arrow"}, {Tool::Rect, "Rect"}, {Tool::Ellipse, "Ellipse"},
                                     {Tool::Marker, "Marker"}, {Tool::Text, "Text"}, {Tool::Emoji, "Emoji"}}) {
        SCOPED_TRACE(name);
        Editor e(width, height);
        e.app.tool = tool;
        e.app.history.undo_stack.push_back({});
        e.app.history.redo_stack.push_back({});
        // Lets the toolbar lay itself out for the tool before its height is read.
        e.run();
        float toolbar_bottom = e.toolbar()->Pos.y + e.toolbar()->Size.y;
        // Keeps half of the small window free for the canvas, and bounds the sweep below.
        ASSERT_LT(toolbar_bottom, height / 2);
        auto found = hovered_boxes(e, width, toolbar_bottom);
        std::map<std::string, Box> boxes;
        for (const char* button : buttons) {
            SCOPED_TRACE(button);
            auto it = found.find(e.id(button));
            ASSERT_NE(it, found.end());
            const Box& b = it->second;
            EXPECT_NEAR(b.max_x - b.min_x, 30, 2); // 32 points, sampled every 2
            EXPECT_NEAR(b.max_y - b.min_y, 30, 2);
            EXPECT_GE(b.min_x, 0);
            EXPECT_LE(b.max_x, width);
            EXPECT_LE(b.max_y, toolbar_bottom);
            boxes[button] = b;
        }
        EXPECT_NE(found.find(e.id("##colour")), found.end());
        // The buttons stay where they are whichever tool is picked.
        if (!first) first = boxes;
        for (const auto& [button, b] : boxes) {
            SCOPED_TRACE(button);
            EXPECT_EQ(b.min_x, (*first)[button].min_x);
            EXPECT_EQ(b.min_y, (*first)[button].min_y);
        }
    }
}

TEST(Toolbar, OneRowWhereItFits) {
    Editor e(1100, 760);
    e.app.tool = Tool::Pen;
    e.run();
    // An item that had wrapped would be missing here, so finding these from the first to the last
    // action button shows that they share one row.
    auto found = e.scan(); // along the first row only
    for (const char* button : {"##action6", "##tool7", "##colour", "##action1", "##action5"}) {
        SCOPED_TRACE(button);
        EXPECT_NE(found.find(e.id(button)), found.end());
    }
}

TEST(ToolbarLayout, WrapsAtTheStartOfAGroup) {
    // Items of a group are 8 apart, so three of 32 take 3 * 32 + 2 * 8 = 112. Between groups come
    // a gap, the separator and a gap: 8 + 1 + 8 = 17. Lines are 32 + 4 = 36 apart.
    ToolbarSpacing spacing{.item = 8, .separator = 1, .row_height = 32, .line = 4};
    std::vector<std::vector<float>> groups{{32}, {32, 32, 32}, {20, 100}, {32, 32}};
    // Widths: 32, 112, 128, 72; 17 between groups on a line.
    struct Case {
        // The sum 32 + 17 + 112 + 17 + 128 + 17 + 72 is 395: a fit to the point stays on one line,
        // while 394 sends the last group down.
        float available;
        std::vector<float> group_y;
        size_t separators;
    } cases[] = {
        {1000, {0, 0, 0, 0}, 3},
        {32 + 17 + 112 + 17 + 128 + 17 + 72, {0, 0, 0, 0}, 3},
        {32 + 17 + 112 + 17 + 128 + 17 + 71, {0, 0, 0, 36}, 2},
        {300, {0, 0, 36, 36}, 2},
        {130, {0, 36, 72, 108}, 0}, // each group alone, a wide one even beyond the edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        // With 300 available, the first two groups take 161; the third would reach 306 and wraps.
        // The fourth then fits beside it at 128 + 17 + 72 = 217. Each line keeps one separator,
        // and none is left at the break.
        ToolbarLayout layout = wrap_toolbar(groups, c.available, spacing);
        ASSERT_EQ(layout.items.size(), groups.size());
        EXPECT_EQ(layout.separators.size(), c.separators);
        for (size_t g = 0; g < groups.size(); ++g) {
            EXPECT_EQ(layout.items[g][0].y, c.group_y[g]);
            // A group that starts a line starts at its left edge.
            if (g == 0 || c.group_y[g] != c.group_y[g - 1]) {
                EXPECT_EQ(layout.items[g][0].x, 0);
            }
        }
        // The last line's top plus one row, with no spacing after it: 108 + 32 = 140 for four
        // lines.
        EXPECT_EQ(layout.height, c.group_y.back() + 32);
    }
    ToolbarLayout one = wrap_toolbar(groups, 1000, spacing);
    // The group starts at 32 + 17, and two items of 32 with gaps of 8 come before its third: 2 *
    // 40 = 80.
    EXPECT_EQ(one.items[1][2].x, 32 + 17 + 80);
    EXPECT_EQ(one.separators[0].x, 32 + 8);
}

TEST(Toolbar, ToolButtonsInTheirOrder) {
    Editor e;
    auto found = e.scan();
    const char* order[] = {"##action6", "##tool8", "##tool0", "##tool1", "##tool2", "##tool3",
                           "##tool4",   "##tool5", "##tool6", "##tool7", "##action0", "##action1",
                           "##action2", "##action3", "##action4", "##action5"};
    float last = -1;
    for (const char* name : order) {
        SCOPED_TRACE(name);
        auto it = found.find(e.id(name));
        ASSERT_NE(it, found.end());
        // Each button must begin to the right of the one before it; -1 lets the first begin
        // anywhere.
        EXPECT_GT(it->second.first, last);
        EXPECT_NEAR(it->second.second - it->second.first, 31, 2); // 32 points wide
        last = it->second.first;
    }
}

TEST(Toolbar, ToolClickCommitsTheTextAndDeselects) {
    for (const char* button : {"##tool0", "##tool8"}) {
        SCOPED_TRACE(button);
        Editor e;
        // Pushed straight into the shapes, so no undo step is recorded. It becomes index 0, and
        // the committed text must follow it at index 1.
        e.app.history.shapes.push_back(line());
        e.app.selected = 0;
        e.typing("note");
        ASSERT_TRUE(e.click(button));
        EXPECT_FALSE(e.app.text_edit);
        ASSERT_EQ(e.app.history.shapes.size(), 2u);
        EXPECT_EQ(e.app.history.shapes[1].text, "note");
        EXPECT_FALSE(e.app.selected);
        // Tool 0 is Pen and tool 8 is Select, though the Select button comes first in the row.
        EXPECT_EQ(e.app.tool, std::string(button) == "##tool0" ? Tool::Pen : Tool::Select);
    }
}

TEST(Toolbar, UndoWhileTypingTakesBackExactlyTheCommit) {
    ButtonPositions at = undo_redo_positions();
    {
        // A new text disappears again, and Redo brings it back.
        Editor e;
        // add_shape records an undo step, unlike a push into the shapes. The one click on Undo
        // must commit the text and undo that commit, leaving this earlier step alone.
        add_shape(e.app.history, line());
        e.typing("hi");
        e.click(at.undo);
        EXPECT_FALSE(e.app.text_edit);
        ASSERT_EQ(e.app.history.shapes.size(), 1u);
        EXPECT_EQ(e.app.history.shapes[0].kind, ShapeKind::Line);
        e.click(at.redo);
        ASSERT_EQ(e.app.history.shapes.size(), 2u);
        EXPECT_EQ(e.app.history.shapes[1].text, "hi");
    }
    {
        // A re-edited text returns to its earlier content.
        Editor e;
        add_shape(e.app.history, text_shape("old"));
        // Committing replaces shape 0 instead of adding one, so the undo has to bring back its old
        // text while the count stays 1.
        e.typing("new", TextTarget::existing(0));
        e.click(at.undo);
        ASSERT_EQ(e.app.history.shapes.size(), 1u);
        EXPECT_EQ(e.app.history.shapes[0].text, "old");
    }
    {
        // A blank new text records nothing: the undo takes the change before it.
        Editor e;
        add_shape(e.app.history, line());
        e.typing("  \n ");
        e.click(at.undo);
        EXPECT_FALSE(e.app.text_edit);
        EXPECT_TRUE(e.app.history.shapes.empty());
    }
}

TEST(Toolbar, RedoWhileTypingFindsNothing) {
    ButtonPositions at = undo_redo_positions();
    Editor e;
    add_shape(e.app.history, line());
    // Leaves the line on the redo stack, so Redo is enabled when it is clicked.
    undo(e.app.history);
    e.typing("stays");
    // The click commits the text first, and a new change empties the redo stack, so there is
    // nothing left to bring back: the text is the sole shape and the line stays gone.
    e.click(at.redo);
    ASSERT_EQ(e.app.history.shapes.size(), 1u);
    EXPECT_EQ(e.app.history.shapes[0].text, "stays");
    EXPECT_TRUE(e.app.history.redo_stack.empty());
}

TEST(Toolbar, UndoIsDisabledBeforeAnyCommit) {
    ButtonPositions at = undo_redo_positions();
    Editor e;
    e.typing("not yet");
    // Text still being typed is not yet a step, so with an empty history the button is disabled.
    e.click(at.undo);
    ASSERT_TRUE(e.app.text_edit); // the button took no click, so nothing was committed
    EXPECT_EQ(e.app.text_edit->text, "not yet");
    EXPECT_TRUE(e.app.history.shapes.empty());
}

TEST(Toolbar, RedoIsEnabledInTheFrameUndoWasClicked) {
    ButtonPositions at = undo_redo_positions();
    Editor e;
    add_shape(e.app.history, line());
    e.run();
    // The Redo icon's colour in the frame whose click undid the line.
    bool seen_click_frame = false, redo_enabled = false;
    auto inspect = [&] {
        // Frames before the undo still hold the line and are passed over. Only the first frame
        // without it counts: a later one would show Redo enabled even if the toolbar had read the
        // history before it handled the click.
        if (seen_click_frame || !e.app.history.shapes.empty()) return;
        seen_click_frame = true;
        const ImDrawList& list = *e.toolbar()->DrawList;
        for (const ImDrawVert& v : list.VtxBuffer) {
            // Looks for vertices within 9 points of the Redo button's centre in the full icon
            // colour. The disabled colour has a lower alpha and doesn't match.
            if (std::fabs(v.pos.x - at.redo.x) < 9 && std::fabs(v.pos.y - at.redo.y) < 9 &&
                v.col == IM_COL32(130, 170, 235, 255)) {
                redo_enabled = true;
            }
        }
    };
    e.click(at.undo, inspect);
    EXPECT_TRUE(seen_click_frame);
    EXPECT_TRUE(redo_enabled);
}

TEST(Toolbar, SliderTextAndRangeFollowTheTool) {
    Editor e;
    // The tool at the start has no slider under either name.
    EXPECT_FALSE(e.centre_of("Width"));
    EXPECT_FALSE(e.centre_of("Size"));

    ASSERT_TRUE(e.click("##tool0")); // Pen
    std::optional<ImVec2> width = e.centre_of("Width");
    ASSERT_TRUE(width);
    EXPECT_FALSE(e.centre_of("Size"));
    // Far past the right end: the top of the range.
    e.gui.mouse_move(width->x, width->y);
    e.run();
    e.gui.mouse_down();
    // The button is still held, so this is a drag; 600 points to the right is beyond the slider,
    // and the value stops at its maximum.
    e.gui.mouse_move(width->x + 600, width->y);
    e.run();
    e.gui.mouse_up();
    e.run();
    // widths has a slot for each tool: 0 for Pen, 1 for Line, 6 for Text, 7 for Emoji.
    EXPECT_FLOAT_EQ(e.app.widths[0], 60);

    ASSERT_TRUE(e.click("##tool6")); // Text
    std::optional<ImVec2> size = e.centre_of("Size");
    ASSERT_TRUE(size);
    EXPECT_FALSE(e.centre_of("Width"));
    e.gui.mouse_move(size->x, size->y);
    e.run();
    e.gui.mouse_down();
    e.gui.mouse_move(size->x + 600, size->y);
    e.run();
    e.gui.mouse_up();
    e.run();
    // Size goes up to 120 where Width stops at 60, and changing it leaves the Pen's slot as it
    // was.
    EXPECT_FLOAT_EQ(e.app.widths[6], 120);
    EXPECT_FLOAT_EQ(e.app.widths[0], 60);

    e.app.tool = Tool::Emoji; // its button would open the palette over the row
    size = e.centre_of("Size");
    ASSERT_TRUE(size);
    e.gui.mouse_move(size->x, size->y);
    e.run();
    e.gui.mouse_down();
    // Far to the left this time, which stops at the lower end, 1.
    e.gui.mouse_move(size->x - 900, size->y);
    e.run();
    e.gui.mouse_up();
    e.run();
    EXPECT_FLOAT_EQ(e.app.widths[7], 1);
    EXPECT_FLOAT_EQ(e.app.widths[6], 120);
}

TEST(Toolbar, SliderKeepsFractionalValues) {
    Editor e;
    ASSERT_TRUE(e.click("##tool1")); // Line
    std::optional<ImVec2> width = e.centre_of("Width");
    ASSERT_TRUE(width);
    // 7.3 points right of the middle gives a value within the range that is unlikely to fall on a
    // tenth.
    e.click(ImVec2(width->x + 7.3f, width->y));
    float v = e.app.widths[1];
    // Away from both ends, so the value comes from the pointer's position and not from clamping.
    EXPECT_GT(v, 1);
    EXPECT_LT(v, 60);
    EXPECT_NE(v, std::round(v * 10) / 10); // not even rounded to the shown digit
}

TEST(Toolbar, EmojiButtonSelectsTheToolAndTogglesThePalette) {
    Editor e;
    e.typing("done");
    // Measured once while no popup is open, then used for all three clicks.
    std::optional<ImVec2> at = e.centre_of("##tool7");
    ASSERT_TRUE(at);
    e.click(*at);
    EXPECT_EQ(e.app.tool, Tool::Emoji);
    EXPECT_TRUE(e.popup_open());
    EXPECT_FALSE(e.app.text_edit);
    EXPECT_EQ(e.app.emoji_textures.size(), 80u); // the palette made every texture
    // The click that closes the palette is a click on the Emoji button too.
    e.app.history.shapes.push_back(line());
    e.app.selected = 0;
    // A text is pending again while the palette is open, to show that the closing click commits
    // and deselects just as the opening one does.
    e.app.text_edit = TextEditState{TextTarget{}, "second", std::nullopt, {60, 60}};
    e.click(*at);
    EXPECT_FALSE(e.popup_open());
    EXPECT_EQ(e.app.tool, Tool::Emoji);
    EXPECT_FALSE(e.app.text_edit);
    EXPECT_FALSE(e.app.selected);
    EXPECT_EQ(e.app.history.shapes.back().text, "second");
    e.click(*at);
    EXPECT_TRUE(e.popup_open());
}

TEST(Toolbar, APressElsewhereClosesThePaletteWithoutPickingTheTool) {
    Editor e;
    std::optional<ImVec2> at = e.centre_of("##tool7");
    ASSERT_TRUE(at);
    e.click(*at);
    ASSERT_TRUE(e.popup_open());
    // Changed behind the open palette: Pen would draw with a press on the canvas, so an empty
    // history below shows that the press went into closing the palette.
    e.app.tool = Tool::Pen;
    e.run();
    e.click(ImVec2(at->x, 700)); // on the canvas, below the palette
    EXPECT_FALSE(e.popup_open());
    EXPECT_EQ(e.app.tool, Tool::Pen);
    EXPECT_TRUE(e.app.history.shapes.empty());
}

TEST(Toolbar, NewScreenshotOpensItsMenuWithoutCommitting) {
    Editor e;
    e.typing("keep typing");
    std::optional<ImVec2> at = e.centre_of("##action6");
    ASSERT_TRUE(at);
    e.click(*at);
    EXPECT_TRUE(e.popup_open());
    // Opening the menu is no tool change, so the typing goes on and nothing enters the history.
    ASSERT_TRUE(e.app.text_edit);
    EXPECT_TRUE(e.app.history.shapes.empty());
    e.click(*at);
    EXPECT_FALSE(e.popup_open());
}

TEST(Toolbar, EscapeClosesAnOpenPopupOnly) {
    // Each popup alone, and the two that leave typing active also with a text in progress. The
    // Emoji button commits the text when clicked, so it has no typing case.
    struct Case {
        const char* name;
        bool typing;
    } cases[] = {{"##action6", false}, {"##tool7", false}, {"##colour", false}, {"##colour", true},
                 {"##action6", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.typing ? " while typing" : ""));
        Editor e;
        if (c.typing) e.typing("keep me");
        std::optional<ImVec2> at = e.centre_of(c.name);
        ASSERT_TRUE(at);
        e.click(*at);
        ASSERT_TRUE(e.popup_open());
        e.gui.key_press(Key::Escape);
        e.run();
        EXPECT_FALSE(e.popup_open());
        EXPECT_FALSE(e.gui.close_requested());
        // The first Escape goes to the popup alone: a text in progress survives it, and the window
        // isn't asked to close.
        EXPECT_EQ(static_cast<bool>(e.app.text_edit), c.typing);
        // The next Escape drops the text being typed, else closes the window.
        e.gui.key_press(Key::Escape);
        e.run();
        EXPECT_EQ(e.gui.close_requested(), !c.typing);
        EXPECT_FALSE(e.app.text_edit);
    }
}

TEST(Toolbar, CloseClosesAtOnceWithoutCommitting) {
    Editor e;
    e.typing("lost");
    ASSERT_TRUE(e.click("##action5"));
    EXPECT_TRUE(e.gui.close_requested());
    // The pending text is dropped, not turned into a shape.
    EXPECT_TRUE(e.app.history.shapes.empty());
}

TEST(Toolbar, ColourButtonKeepsTheColour) {
    Editor e;
    e.app.color = {12, 200, 77};
    // ImGui's colour edits work on floats from 0 to 1, so bytes that go there and back in a frame
    // must return unchanged, even if nobody touches the button.
    e.run();
    e.run();
    EXPECT_EQ(e.app.color, (Rgb{12, 200, 77}));
}

TEST(Toolbar, SaveCommitsTheTextThenWritesTheFile) {
    // The process ID keeps test processes that run at the same time out of each other's directory.
    std::string dir = ::testing::TempDir() + "toolbar_save_" + std::to_string(::getpid());
    Editor e;
    e.app.config.save_dir = dir;
    e.typing("saved too");
    ASSERT_TRUE(e.click("##action3"));
    EXPECT_FALSE(e.app.text_edit);
    ASSERT_EQ(e.app.history.shapes.size(), 1u);
    // rfind with position 0 asks whether the message starts with this text; the rest of the file
    // name is left open.
    EXPECT_EQ(e.app.status_message.rfind("Saved " + dir + "/lumenkite-", 0), 0u) << e.app.status_message;
    std::filesystem::remove_all(dir);
}
