/*
 * Types, clicks and drags in the text box of a complete EditorApp running without a display.
 * TypingEditor opens the app with a text edit already under way. Its helpers queue input on the
 * headless GUI and run frames until it is used up. Results are then read from app.text_edit while
 * the edit is open, from app.history once it has ended, and from the ImGui window for position and
 * size. Input queued before a single run() tests events that arrive together, so where run() is
 * called is part of what a test checks.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "editor/mod/editor_app.hpp"
#include "editor/shapes/font.hpp"
#include "platform/gui/headless.hpp"

namespace {

// TypingEditor sets this as the app's text size and the expected widths are measured with it, so
// the two must stay equal. One more row also makes the field this much taller.
constexpr float TEXT_SIZE = 28;

// A whole editor window with a 400 x 300 screenshot (shown at scale 1) and
// a text being typed at `anchor`.
struct Screenshot {
    uint32_t width = 400;
    uint32_t height = 300;
    // Goes to the GUI alone and does not change the size of the image.
    float pixels_per_point = 1;
};

// `gui` is declared before `app`, so it is built first and destroyed last.
struct TypingEditor {
    HeadlessGui gui;
    EditorApp app;

    explicit TypingEditor(std::string text = "", std::optional<float> box_width = std::nullopt,
                          Point anchor = {50, 60}, Screenshot shot = {})
        : gui({.width = 1100,
               .height = 760,
               .pixels_per_point = shot.pixels_per_point,
               .monospace_font = builtin_font_data()}) {
        // Four bytes for each pixel, all 255. size_t{} widens the first factor so that the product
        // is not computed in 32 bits.
        app.image = RgbaImage{shot.width, shot.height, std::vector<uint8_t>(size_t{shot.width} * shot.height * 4, 255)};
        app.mode.kind = EditorMode::Annotate;
        app.tool = Tool::Text;
        app.widths[6] = TEXT_SIZE;
        app.text_edit = TextEditState{TextTarget{}, std::move(text), box_width, anchor};
        run();
        run(); // ImGui hovers only windows it knew in the frame before
    }

    // Until no input is left, and one frame more for a repaint the box asked for.
    void run() {
        // The counter only runs up, so a request is noticed by comparing it with its value before
        // the frames.
        size_t repaints = gui.repaint_requests();
        gui.frames_until_idle([&](Gui& g) { app.update(g); });
        if (gui.repaint_requests() != repaints) gui.frame([&](Gui& g) { app.update(g); });
    }

    // Needs an open edit. After Enter or Escape the optional is empty, and tests look at
    // app.text_edit itself.
    const TextEditState& edit() const { return *app.text_edit; }

    // ImGui returns null for a window it has not seen yet. The frames run in the constructor
    // create it before a test can ask.
    ImGuiWindow* box_window() const { return ImGui::FindWindowByName("lumenkite_text_edit"); }
    ImVec2 box_pos() const { return box_window()->Pos; }
    float adv() const { return char_advance(TEXT_SIZE); }
    // One column more than the text, and never less than two columns, so an empty box can still be
    // seen and grabbed. "ab" gives three columns.
    float default_width() const { return std::max(adv(), measure_text(edit().text, TEXT_SIZE).width) + adv(); }
    float screen_width() const { return edit().box_width.value_or(default_width()); } // scale 1
    // The width handle sits right of the field, below the 12-point grip.
    ImVec2 handle_centre() const { return ImVec2(box_pos().x + screen_width() + 4, box_pos().y + 12 + 6); }
    // From the right end of the grip and handle, painted in the accent colour.
    float field_width() const {
        // Looks through the vertices of the last frame for the accent colour and keeps the
        // rightmost. The mask leaves out alpha, so the colour matches at any opacity. The final 8
        // takes off the handle's width. Unlike screen_width(), this also works when the image is
        // not shown at scale 1.
        float right = box_pos().x;
        for (const ImDrawVert& v : box_window()->DrawList->VtxBuffer) {
            if ((v.col & 0x00FFFFFF) == (IM_COL32(70, 140, 255, 0) & 0x00FFFFFF)) right = std::max(right, v.pos.x);
        }
        return right - box_pos().x - 8;
    }
    ImVec2 grip_centre() const { return ImVec2(box_pos().x + (screen_width() + 8) / 2, box_pos().y + 6); }

    // With `last_with_release`, the final move arrives together with the release.
    void drag(ImVec2 from, ImVec2 by, bool last_with_release = false) {
        // The pointer has to rest on the target for a frame before the press, since ImGui decides
        // what is hovered from earlier frames. The move goes halfway first, so the drag is under
        // way before the last step. That last step then arrives either before the release or
        // together with it, and both must give the same end position.
        gui.mouse_move(from.x, from.y);
        run();
        gui.mouse_down();
        gui.mouse_move(from.x + by.x / 2, from.y + by.y / 2);
        if (last_with_release) run();
        gui.mouse_move(from.x + by.x, from.y + by.y);
        if (!last_with_release) run();
        gui.mouse_up();
        run();
    }

    void click(ImVec2 at) {
        gui.mouse_move(at.x, at.y);
        run();
        gui.mouse_down();
        gui.mouse_up();
        run();
    }

    void press(Key key, Modifiers mods = {}) {
        gui.key_press(key, mods);
        run();
    }

    void type(std::string_view text) {
        gui.type_text(text);
        run();
    }

    void shift_enter() {
        // Shift is sent both as a key of its own and as a modifier of Enter, as a real keyboard
        // would report it.
        gui.key_down(Key::LeftShift);
        gui.key_press(Key::Enter, MOD_SHIFT);
        gui.key_up(Key::LeftShift);
        run();
    }
};

} // namespace

TEST(TextBox, EnterCommitsWithoutALineBreak) {
    TypingEditor e;
    e.type("Hello");
    EXPECT_EQ(e.edit().text, "Hello");
    e.press(Key::Enter);
    EXPECT_FALSE(e.app.text_edit);
    ASSERT_EQ(e.app.history.shapes.size(), 1u);
    EXPECT_EQ(e.app.history.shapes[0].text, "Hello");
    EXPECT_EQ(e.app.history.shapes[0].kind, ShapeKind::Text);
}

TEST(TextBox, ShiftEnterInsertsALineBreakAndTheEditGoesOn) {
    TypingEditor e;
    e.type("a");
    e.shift_enter();
    e.type("b");
    ASSERT_TRUE(e.app.text_edit);
    EXPECT_EQ(e.edit().text, "a\nb");
    EXPECT_TRUE(e.app.history.shapes.empty());
}

TEST(TextBox, SeveralEntersInOneFrameEndTheEditOnce) {
    TypingEditor e("x");
    // The first Enter ends the edit. The two repeats still waiting in the queue must neither
    // commit the text again nor record another undo step.
    e.gui.key_down(Key::Enter);
    e.gui.key_repeat(Key::Enter);
    e.gui.key_repeat(Key::Enter);
    e.gui.key_up(Key::Enter);
    e.run();
    EXPECT_FALSE(e.app.text_edit);
    ASSERT_EQ(e.app.history.shapes.size(), 1u);
    EXPECT_EQ(e.app.history.shapes[0].text, "x");
    EXPECT_EQ(e.app.history.undo_stack.size(), 1u);
}

TEST(TextBox, EscapeDropsTheText) {
    TypingEditor e;
    e.type("gone");
    e.press(Key::Escape);
    EXPECT_FALSE(e.app.text_edit);
    EXPECT_TRUE(e.app.history.shapes.empty());
    // Escape belongs to the box while it is open and must not reach the editor as a wish to close
    // the window.
    EXPECT_FALSE(e.gui.close_requested());
}

TEST(TextBox, TheFieldTopLiesAtTheAnchor) {
    TypingEditor e;
    ImVec2 pos = e.box_pos();
    // Nudging the anchor by 10 image pixels moves the box by 10 points (scale 1).
    e.app.text_edit->anchor = Point{60, 70};
    e.run();
    EXPECT_FLOAT_EQ(e.box_pos().x - pos.x, 10);
    EXPECT_FLOAT_EQ(e.box_pos().y - pos.y, 10);
}

TEST(TextBox, HandleDragStartsFromTheDefaultWidth) {
    for (bool last_with_release : {false, true}) {
        TypingEditor e("abcd");
        // No width is set yet, so the drag has to begin from the width on screen, five columns for
        // "abcd". Starting from zero would make the box jump to 30.
        float start = e.default_width();
        e.drag(e.handle_centre(), ImVec2(30, 0), last_with_release);
        ASSERT_TRUE(e.edit().box_width);
        EXPECT_NEAR(*e.edit().box_width, start + 30, 0.01f);
    }
}

TEST(TextBox, HandleDragStopsAtTwoColumns) {
    TypingEditor e("abcd");
    // Far more than the five columns the box starts with, so the result is the lower limit and not
    // the distance dragged.
    e.drag(e.handle_centre(), ImVec2(-300, 0));
    ASSERT_TRUE(e.edit().box_width);
    EXPECT_FLOAT_EQ(*e.edit().box_width, 2 * e.adv());
}

TEST(TextBox, DoubleClickOnTheHandleRemovesTheBoxWidth) {
    TypingEditor e("abcd", 200.0f);
    ImVec2 at = e.handle_centre();
    e.gui.mouse_move(at.x, at.y);
    e.run();
    // No time passes between the two clicks, so they count as a double click. The handle is only
    // pressed and not moved, so the width of 200 must go away and not be dragged to a new value.
    e.gui.mouse_down();
    e.gui.mouse_up();
    e.gui.mouse_down();
    e.gui.mouse_up();
    e.run();
    EXPECT_FALSE(e.edit().box_width);
    e.press(Key::Enter);
    ASSERT_EQ(e.app.history.shapes.size(), 1u);
    // A box width is stored as a second point, so a single point means that the text has none.
    EXPECT_EQ(e.app.history.shapes[0].points.size(), 1u);
}

TEST(TextBox, GripDragMovesTheAnchorAndStopsAtTheImageEdge) {
    struct Case {
        ImVec2 by;
        // From the anchor (50, 60), a move by (25, 15) gives (75, 75). x = 2050 is held at the
        // image width of 400, and negative results are held at 0. The edge itself is allowed.
        Point expected;
    } cases[] = {
        {{25, 15}, {75, 75}},
        {{2000, 0}, {400, 60}},
        {{-900, -900}, {0, 0}},
    };
    for (bool last_with_release : {false, true}) {
        for (const Case& c : cases) {
            TypingEditor e("drag me");
            e.drag(e.grip_centre(), c.by, last_with_release);
            EXPECT_FLOAT_EQ(e.edit().anchor.x, c.expected.x) << c.by.x << " " << last_with_release;
            EXPECT_FLOAT_EQ(e.edit().anchor.y, c.expected.y) << c.by.x << " " << last_with_release;
        }
    }
}

TEST(TextBox, ABoxWidthWrapsTheFieldWhichGrowsWithItsLines) {
    TypingEditor one("abc def");
    float one_line = one.box_window()->Size.y;
    // Three columns fit, and the extra 0.2 keeps rounding from pushing the third letter to the
    // next row. "abc def" takes two rows, one more than the unwrapped box, and " ghi" adds a
    // third.
    TypingEditor wrapped("abc def", 3.2f * char_advance(TEXT_SIZE));
    EXPECT_NEAR(wrapped.box_window()->Size.y - one_line, TEXT_SIZE, 1.0f);
    // Typing on grows the field again.
    wrapped.type(" ghi");
    EXPECT_NEAR(wrapped.box_window()->Size.y - one_line, 2 * TEXT_SIZE, 1.0f);
    EXPECT_EQ(wrapped.edit().text, "abc def ghi");
}

TEST(TextBox, WithoutABoxWidthTheFieldFollowsTheText) {
    TypingEditor e("ab");
    // 2 + 1 columns here, and 26 + 1 after the rest of the alphabet. The height must stay that of
    // one line, however long the text gets.
    EXPECT_NEAR(e.field_width(), 3 * e.adv(), 1.0f); // the text and one column more
    e.type("cdefghijklmnopqrstuvwxyz");
    EXPECT_NEAR(e.field_width(), 27 * e.adv(), 1.0f);
    EXPECT_NEAR(e.box_window()->Size.y, TypingEditor("ab").box_window()->Size.y, 0.01f);
}

TEST(TextBox, EditingKeys) {
    struct Step {
        // Key::Unknown means that no key is pressed and only `typed` is sent.
        Key key;
        Modifiers mods;
        const char* typed; // typed after the key, when not null
    };
    struct Case {
        const char* name;
        const char* start;
        std::vector<Step> steps;
        const char* expected;
    };
    // The caret starts at the end of the text: Left in "helo" puts it before the "o", so an "l"
    // gives "hello". In the copy case End drops the selection, so the paste appends instead of
    // replacing. In the cut case the field is empty after Ctrl+X, and two pastes give the text
    // twice.
    const Case cases[] = {
        {"left then type", "helo", {{Key::Left, {}, "l"}}, "hello"},
        {"home then type", "world", {{Key::Home, {}, "hello "}}, "hello world"},
        {"end after home", "ab", {{Key::Home, {}, nullptr}, {Key::End, {}, "c"}}, "abc"},
        {"backspace", "abc", {{Key::Backspace, {}, nullptr}}, "ab"},
        {"delete after left", "abc", {{Key::Left, {}, nullptr}, {Key::Delete, {}, nullptr}}, "ab"},
        {"select all replaces", "old text", {{Key::A, MOD_CTRL, "new"}}, "new"},
        {"shift left selects", "abcd", {{Key::Left, MOD_SHIFT, nullptr}, {Key::Left, MOD_SHIFT, "X"}}, "abX"},
        {"word left", "one two", {{Key::Left, MOD_CTRL, "big "}}, "one big two"},
        {"ctrl backspace removes a word", "one two", {{Key::Backspace, MOD_CTRL, nullptr}}, "one "},
        {"copy and paste", "ab", {{Key::A, MOD_CTRL, nullptr}, {Key::C, MOD_CTRL, nullptr}, {Key::End, {}, nullptr},
                                  {Key::V, MOD_CTRL, nullptr}}, "abab"},
        {"cut", "abc", {{Key::A, MOD_CTRL, nullptr}, {Key::X, MOD_CTRL, nullptr}, {Key::V, MOD_CTRL, nullptr},
                        {Key::V, MOD_CTRL, nullptr}}, "abcabc"},
        {"undo typing", "ab", {{Key::Unknown, {}, "c"}, {Key::Z, MOD_CTRL, nullptr}}, "ab"},
        {"up moves to the line above", "ab\ncd", {{Key::Up, {}, "X"}}, "abX\ncd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TypingEditor e(c.start);
        for (const Step& s : c.steps) {
            if (s.key != Key::Unknown) e.press(s.key, s.mods);
            if (s.typed) e.type(s.typed);
        }
        ASSERT_TRUE(e.app.text_edit);
        EXPECT_EQ(e.edit().text, c.expected);
        EXPECT_TRUE(e.app.history.shapes.empty()); // the editor's own keys stayed away
    }
}

TEST(TextBox, KeyRepeatsActLikePresses) {
    TypingEditor e("abcd");
    // One press and two repeats remove three letters, even though they are queued in the same run.
    e.gui.key_down(Key::Backspace);
    e.gui.key_repeat(Key::Backspace);
    e.gui.key_repeat(Key::Backspace);
    e.gui.key_up(Key::Backspace);
    e.run();
    EXPECT_EQ(e.edit().text, "a");
}

TEST(TextBox, AClickPlacesTheCaret) {
    TypingEditor e("abcd");
    ImVec2 pos = e.box_pos();
    // Between "a" and "b": a little right of one column.
    e.click(ImVec2(pos.x + e.adv() * 1.1f, pos.y + 12 + TEXT_SIZE / 2));
    e.type("X");
    EXPECT_EQ(e.edit().text, "aXbcd");
}

TEST(TextBox, DraggingSelectsAndShiftClickExtends) {
    for (bool move_with_release : {false, true}) {
        SCOPED_TRACE(move_with_release);
        TypingEditor e("abcd efgh");
        ImVec2 pos = e.box_pos();
        float y = pos.y + 12 + TEXT_SIZE / 2;
        e.gui.mouse_move(pos.x + 1, y);
        e.run();
        e.gui.mouse_down();
        e.run();
        // 4.2 columns is nearest to the gap after "abcd", so those four letters are selected and
        // the "X" replaces them. When the move comes with the release, the selection must still
        // reach the final position.
        e.gui.mouse_move(pos.x + e.adv() * 4.2f, y);
        if (!move_with_release) e.run();
        e.gui.mouse_up();
        e.run();
        e.gui.advance_time(1);
        e.type("X");
        EXPECT_EQ(e.edit().text, "X efgh");
    }
    TypingEditor e("abcd efgh");
    ImVec2 pos = e.box_pos();
    float y = pos.y + 12 + TEXT_SIZE / 2;
    e.click(ImVec2(pos.x + e.adv() * 5.1f, y)); // before "e"
    e.gui.advance_time(1);
    e.gui.key_down(Key::LeftShift);
    // The caret stands at column 5, and the Shift click at 7.1 extends the selection to column 7.
    // This covers "ef", which the "-" replaces.
    e.gui.mouse_move(pos.x + e.adv() * 7.1f, y);
    e.gui.mouse_down(0, MOD_SHIFT);
    e.gui.mouse_up(0, MOD_SHIFT);
    e.gui.key_up(Key::LeftShift);
    e.run();
    e.type("-");
    EXPECT_EQ(e.edit().text, "abcd -gh");
}

TEST(TextBox, WrappedRowsCutLongWordsAndLetBlanksHang) {
    float three_columns = 3.2f * char_advance(TEXT_SIZE);
    // A box of a single row is the base height, so extra_lines counts only the rows beyond the
    // first.
    float one_line = TypingEditor("abc", three_columns).box_window()->Size.y;
    struct Case {
        const char* text;
        int extra_lines;
    } cases[] = {
        {"abcdefgh", 2},  // abc / def / gh
        {"ab cd", 1},     // "ab " / cd
        {"abc     ", 0},  // the blanks hang at the end of the row
        {"a\n\nb", 2},
        {"ab\n", 1},      // the caret's empty line after a final break
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TypingEditor e(c.text, three_columns);
        EXPECT_NEAR(e.box_window()->Size.y - one_line, c.extra_lines * TEXT_SIZE, 1.0f);
        // The width must hold for the hanging blanks too: they may run past the row without
        // widening the field.
        EXPECT_NEAR(e.field_width(), three_columns, 1.0f);
    }
}

TEST(TextBox, AChangeAsksForTheFrameThatShowsIt) {
    TypingEditor e("ab");
    size_t before = e.gui.repaint_requests();
    // Far from the box, so the move changes nothing there and must not ask for a frame.
    e.gui.mouse_move(900, 700);
    e.run();
    EXPECT_EQ(e.gui.repaint_requests(), before); // nothing changed
    e.type("c");
    EXPECT_EQ(e.gui.repaint_requests(), before + 1);
    e.drag(e.grip_centre(), ImVec2(10, 0), true);
    // A drag changes the box in more than one step, so only a lower limit is checked.
    EXPECT_GT(e.gui.repaint_requests(), before + 1);
}

TEST(TextBox, AtAViewScaleTheBoxScalesAndTheWidthStaysInImagePixels) {
    // 2200 x 1520 pixels in a 1100 x 760 point window: shown at about half size.
    TypingEditor e("abcd", std::nullopt, {100, 100}, {2200, 1520, 1.5f});
    // The scale from how far the box moves with its anchor: far, as the box
    // sits on whole points.
    float x0 = e.box_pos().x;
    e.app.text_edit->anchor = Point{1100, 100};
    e.run();
    // The anchor moved by 1000 image pixels. Over that distance, rounding the box to a whole point
    // shifts the scale by about 0.001 at most.
    float s = (e.box_pos().x - x0) / 1000;
    EXPECT_NEAR(e.field_width(), e.default_width() * s, 1.0f);
    EXPECT_GT(s, 0.3f);
    EXPECT_LT(s, 0.6f);
    // handle_centre() assumes scale 1, so the place is worked out from the painted width.
    ImVec2 handle(e.box_pos().x + e.field_width() + 4, e.box_pos().y + 12 + 6);
    e.drag(handle, ImVec2(30, 0));
    ASSERT_TRUE(e.edit().box_width);
    // The mouse moves in points and the width is kept in image pixels: at s = 0.5, 30 points would
    // add 60 pixels. The 1.5 pixels per point must not enter into it.
    EXPECT_NEAR(*e.edit().box_width, e.default_width() + 30 / s, 0.5f);
    Point before = e.edit().anchor;
    e.drag(ImVec2(e.box_pos().x + 20, e.box_pos().y + 6), ImVec2(20, 10));
    EXPECT_NEAR(e.edit().anchor.x - before.x, 20 / s, 0.5f);
    EXPECT_NEAR(e.edit().anchor.y - before.y, 10 / s, 0.5f);
}
