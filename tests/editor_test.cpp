/*
 * Drives the screenshot editor through a headless GUI and checks its start-up state, window
 * options, shortcuts, undo history, text box and saving. Most tests build an Editor, put shapes, a
 * selection or an open text box straight into the app's public state, queue input events, then
 * call run() and inspect that state. Events take effect only when frames run, so checks come after
 * run(). The shortcut and key query tests need no app: they call the query functions inside a
 * single frame of a bare HeadlessGui.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <memory>
#include <vector>

#include "editor/mod/editor_app.hpp"
#include "platform/gui/headless.hpp"

namespace {

// Four bytes per pixel, all 255, gives opaque white. Widening w to size_t first keeps the product
// from wrapping in 32 bits.
RgbaImage blank(uint32_t w, uint32_t h) { return RgbaImage{w, h, std::vector<uint8_t>(size_t{w} * h * 4, 255)}; }

// A horizontal line from (x, 10) to (x + 50, 10). Tests give each line its own x, which then
// serves as its identity in xs().
Shape line(float x) { return Shape{{{x, 10}, {x + 50, 10}}, "", 3, ShapeKind::Line, {1, 2, 3}}; }

// Reduces a shape list to the x of each first point, in list order, so one comparison checks both
// which shapes remain and their order. Every shape must have at least one point.
std::vector<float> xs(const std::vector<Shape>& shapes) {
    std::vector<float> out;
    for (const Shape& s : shapes) out.push_back(s.points[0].x);
    return out;
}

// A full-screen capture in the editor, with frames already run so that the
// windows exist.
struct Editor {
    // Declared before app, so it is built first and destroyed last; app holds a texture made
    // during this GUI's frames.
    HeadlessGui gui{{.width = 1100, .height = 760}};
    std::unique_ptr<EditorApp> app = new_editor_app(CapturedImage{blank(640, 480), 0, 0}, Config{}, 3, false);

    Editor() { run(); }
    void run() { gui.frames_until_idle([&](Gui& g) { app->update(g); }); }
    void press(Key key, Modifiers mods = {}) {
        gui.key_down(Key::LeftCtrl);
        gui.key_press(key, mods);
        run();
    }
};

} // namespace

TEST(Editor, FullScreenCaptureOpensInTheEditor) {
    Config config;
    config.color = {1, 2, 3};
    config.widths.marker = 40;
    auto app = new_editor_app(CapturedImage{blank(1920, 1080), -5, 7}, config, 3, false);
    EXPECT_EQ(app->mode.kind, EditorMode::Annotate);
    EXPECT_EQ(app->tool, Tool::Select);
    EXPECT_EQ(app->image.width, 1920u);
    EXPECT_EQ(app->color, (Rgb{1, 2, 3}));
    // The configured marker width must arrive at index 5, which pins the order of the widths
    // array.
    EXPECT_EQ(app->widths[5], 40.0f);
    EXPECT_EQ(app->current_emoji, "\U0001F600");
    EXPECT_EQ(app->capture_origin.x, -5);
    EXPECT_EQ(app->capture_origin.y, 7);
    EXPECT_EQ(app->delay, 3u);
    // With no message set, the status text falls back to the image size; a message replaces it
    // entirely.
    EXPECT_EQ(status_text(app->image, app->status_message), "1920 \u00d7 1080 px");
    EXPECT_EQ(status_text(app->image, "Saved /tmp/a.png"), "Saved /tmp/a.png");

    // The last argument switches to choosing an area, and the capture is then expected in
    // full_image.
    auto area = new_editor_app(CapturedImage{blank(64, 48), 0, 0}, Config{}, 0, true);
    EXPECT_EQ(area->mode.kind, EditorMode::ChooseArea);
    EXPECT_EQ(area->full_image.width, 64u);
}

TEST(Editor, WindowOptions) {
    WindowOptions area = editor_window_options(-1920, 0, 3840, 1080, true, 1.5f);
    EXPECT_EQ(area.title, "Lumenkite");
    EXPECT_EQ(area.app_id, "lumenkite");
    ASSERT_TRUE(area.outer_position && area.inner_size);
    // Pixels are divided by the scale of 1.5 to get points: -1920 becomes -1280, 3840 becomes 2560
    // and 1080 becomes 720.
    EXPECT_EQ(area.outer_position->x, -1280);
    EXPECT_EQ(area.outer_position->y, 0);
    EXPECT_EQ(area.inner_size->x, 2560);
    EXPECT_EQ(area.inner_size->y, 720);
    EXPECT_FALSE(area.decorated);
    EXPECT_TRUE(area.always_on_top);
    EXPECT_FALSE(area.min_inner_size);
    EXPECT_FALSE(area.monospace_font.empty());

    // Same screen and scale, but as an ordinary window: the size is a fixed 1100 by 760, not
    // derived from the capture, and no position is requested.
    WindowOptions screen = editor_window_options(-1920, 0, 3840, 1080, false, 1.5f);
    ASSERT_TRUE(screen.inner_size && screen.min_inner_size);
    EXPECT_EQ(screen.inner_size->x, 1100);
    EXPECT_EQ(screen.inner_size->y, 760);
    EXPECT_EQ(screen.min_inner_size->x, 640);
    EXPECT_EQ(screen.min_inner_size->y, 400);
    EXPECT_FALSE(screen.outer_position);
    EXPECT_TRUE(screen.decorated);
    EXPECT_FALSE(screen.always_on_top);
}

TEST(Editor, FirstFrameUploadsTheShot) {
    Editor e;
    ASSERT_TRUE(e.app->shot_texture);
    ImTextureID first = e.app->shot_texture->id();
    EXPECT_EQ(e.app->shot_texture->width(), 640u);
    e.gui.mouse_move(300, 300);
    e.run();
    auto names = e.gui.texture_names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "shot"), 1);
    EXPECT_EQ(e.app->shot_texture->id(), first); // not uploaded again
}

TEST(Editor, ShortcutFlags) {
    // A default state is enough, since an engaged optional is what marks typing in these cases.
    std::optional<TextEditState> typing = TextEditState{};
    struct Case {
        const char* name;
        Key key;
        Modifiers mods;
        bool typing;
        // The whole struct is compared, so a case also fails when a flag it does not name is
        // raised.
        ShortcutFlags flags;
    } cases[] = {
        {"ctrl z", Key::Z, MOD_CTRL, false, {.undo = true}},
        {"ctrl shift z", Key::Z, MOD_CTRL_SHIFT, false, {.redo = true}},
        {"ctrl y", Key::Y, MOD_CTRL, false, {.redo = true}},
        {"ctrl shift y", Key::Y, MOD_CTRL_SHIFT, false, {.redo = true}},
        {"ctrl c", Key::C, MOD_CTRL, false, {.copy = true}},
        {"ctrl shift c", Key::C, MOD_CTRL_SHIFT, false, {.copy = true}},
        {"ctrl c typing", Key::C, MOD_CTRL, true, {}},
        {"ctrl s", Key::S, MOD_CTRL, false, {.save = true}},
        {"ctrl shift s typing", Key::S, MOD_CTRL_SHIFT, true, {.save = true}},
        {"ctrl z typing sets the flag", Key::Z, MOD_CTRL, true, {.undo = true}},
        {"z alone", Key::Z, {}, false, {}},
        {"shift s", Key::S, MOD_SHIFT, false, {}},
        {"alt is not looked at", Key::Z, Modifiers{.ctrl = true, .alt = true}, false, {.undo = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new GUI for each case, so no held key or modifier carries over from the previous one.
        HeadlessGui gui;
        gui.key_press(c.key, c.mods);
        ShortcutFlags flags;
        gui.frame([&](Gui& g) { flags = editor_shortcuts(g, c.typing ? typing : std::nullopt); });
        EXPECT_EQ(flags, c.flags);
    }
}

TEST(Editor, KeyQueriesLeaveTheInputAlone) {
    struct Case {
        Key key;
        Modifiers mods;
        bool escape, del;
    } cases[] = {
        {Key::Escape, {}, true, false},
        {Key::Escape, MOD_SHIFT, true, false},
        {Key::Delete, {}, false, true},
        {Key::Backspace, MOD_CTRL, false, true},
        {Key::A, {}, false, false},
    };
    for (const Case& c : cases) {
        HeadlessGui gui;
        gui.key_press(c.key, c.mods);
        // The order matters: key_pressed is asked last, so it would fail if either query had
        // consumed the event.
        gui.frame([&](Gui& g) {
            EXPECT_EQ(escape_pressed(g), c.escape);
            EXPECT_EQ(delete_key_pressed(g), c.del);
            EXPECT_TRUE(g.key_pressed(c.key)); // still there for the widgets
        });
    }
    // A repeat event with no key press queued before it still counts as Escape.
    HeadlessGui repeat;
    repeat.key_repeat(Key::Escape);
    repeat.frame([&](Gui& g) { EXPECT_TRUE(escape_pressed(g)); });
}

TEST(Editor, UndoThenRedoInOneFrame) {
    Editor e;
    add_shape(e.app->history, line(1));
    add_shape(e.app->history, line(2));
    e.gui.key_down(Key::LeftCtrl, MOD_CTRL);
    e.gui.key_down(Key::Z, MOD_CTRL);
    e.gui.key_down(Key::Y, MOD_CTRL);
    e.run();
    // Undo first, then redo: both shapes are back and nothing is left to redo.
    EXPECT_EQ(xs(e.app->history.shapes), (std::vector<float>{1, 2}));
    EXPECT_TRUE(e.app->history.redo_stack.empty());
}

TEST(Editor, CtrlShiftZRedoes) {
    Editor e;
    add_shape(e.app->history, line(1));
    // This empties the shape list, so the 1 expected below can only come from the redo.
    undo(e.app->history);
    e.gui.key_down(Key::LeftShift, MOD_SHIFT);
    e.gui.key_press(Key::Z, MOD_CTRL_SHIFT);
    e.run();
    EXPECT_EQ(xs(e.app->history.shapes), (std::vector<float>{1}));
}

TEST(Editor, DeleteRemovesTheSelectedShape) {
    for (Key key : {Key::Delete, Key::Backspace}) {
        Editor e;
        add_shape(e.app->history, line(1));
        add_shape(e.app->history, line(2));
        e.app->selected = 0;
        e.gui.key_press(key);
        e.run();
        EXPECT_EQ(xs(e.app->history.shapes), (std::vector<float>{2}));
        // One entry for each of the two added shapes and one for the deletion, so the deletion can
        // itself be undone.
        EXPECT_EQ(e.app->history.undo_stack.size(), 3u);
        // A selection kept at index 0 would now point at the second line, which has moved into
        // that place.
        EXPECT_FALSE(e.app->selected);
    }
}

TEST(Editor, DeleteWithNothingSelectedChangesNothing) {
    Editor e;
    add_shape(e.app->history, line(1));
    e.gui.key_press(Key::Delete);
    e.run();
    EXPECT_EQ(e.app->history.shapes.size(), 1u);
    // Still only the entry from add_shape: a delete that does nothing must not record an undo
    // step.
    EXPECT_EQ(e.app->history.undo_stack.size(), 1u);
}

TEST(Editor, WhileTypingTheShapesAreLeftAlone) {
    Editor e;
    add_shape(e.app->history, line(1));
    add_shape(e.app->history, line(2));
    // With a shape selected, Delete and Backspace would have something to remove if the open text
    // box did not hold them back.
    e.app->selected = 0;
    e.app->text_edit = TextEditState{TextTarget{TextTarget::New}, "abc", std::nullopt, {5, 5}};
    e.gui.key_down(Key::LeftCtrl, MOD_CTRL);
    e.gui.key_press(Key::Z, MOD_CTRL);
    e.gui.key_press(Key::Y, MOD_CTRL);
    e.gui.key_up(Key::LeftCtrl);
    e.gui.key_press(Key::Delete);
    e.gui.key_press(Key::Backspace);
    e.run();
    EXPECT_EQ(xs(e.app->history.shapes), (std::vector<float>{1, 2}));
    EXPECT_EQ(e.app->history.undo_stack.size(), 2u);
    EXPECT_FALSE(e.gui.close_requested());
}

TEST(Editor, EscapeClearsTheSelectionThenCloses) {
    Editor e;
    add_shape(e.app->history, line(1));
    e.app->selected = 0;
    e.gui.key_press(Key::Escape);
    e.run();
    EXPECT_FALSE(e.app->selected);
    EXPECT_FALSE(e.gui.close_requested());
    // The first Escape was used up by the selection; only with nothing left to dismiss does the
    // key ask the window to close.
    e.gui.key_press(Key::Escape);
    e.run();
    EXPECT_TRUE(e.gui.close_requested());
}

TEST(Editor, EscapeWhileTypingDropsOnlyTheText) {
    Editor e;
    e.app->text_edit = TextEditState{TextTarget{TextTarget::New}, "abc", std::nullopt, {5, 5}};
    e.gui.key_press(Key::Escape);
    e.run();
    EXPECT_FALSE(e.app->text_edit);
    // The typed text is discarded, not turned into a shape.
    EXPECT_TRUE(e.app->history.shapes.empty());
    EXPECT_FALSE(e.gui.close_requested());
}

TEST(Editor, StatusMessageStays) {
    Editor e;
    e.app->status_message = "Saved /tmp/x.png";
    add_shape(e.app->history, line(1));
    e.run();
    EXPECT_EQ(status_text(e.app->image, e.app->status_message), "Saved /tmp/x.png");
}

TEST(Editor, CtrlSSavesWhileTypingAndCtrlCDoesNotCopy) {
    // The process id keeps test processes running side by side out of each other's folder.
    std::string dir = testing::TempDir() + "editor_save_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    Editor e;
    e.app->config.save_dir = dir;
    e.app->text_edit = TextEditState{TextTarget{TextTarget::New}, "abc", std::nullopt, {5, 5}};
    // Ctrl is not released, so it stays held for both the C and the S below.
    e.gui.key_down(Key::LeftCtrl, MOD_CTRL);
    e.gui.key_press(Key::C, MOD_CTRL);
    e.run();
    EXPECT_EQ(e.app->status_message, "");

    e.gui.key_press(Key::S, MOD_CTRL);
    e.run();
    EXPECT_TRUE(e.app->text_edit); // the text box stays open
    EXPECT_TRUE(e.app->history.shapes.empty());
    // rfind from position 0 is a prefix test. It has to be an ASSERT, because substr(6) below
    // throws on a string shorter than six characters.
    ASSERT_EQ(e.app->status_message.rfind("Saved " + dir + "/lumenkite-", 0), 0u) << e.app->status_message;
    // Dropping the six characters of "Saved " leaves the path of the written file.
    EXPECT_TRUE(std::filesystem::exists(e.app->status_message.substr(6)));
    std::filesystem::remove_all(dir);
}
