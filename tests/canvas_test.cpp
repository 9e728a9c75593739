/*
 * Drives the editor's canvas without a real screen and checks its geometry, its tools and the
 * editing of texts. The Canvas struct owns a headless window and an EditorApp; its helpers take
 * image coordinates, send pointer events and run frames until nothing changes, after which the
 * tests read the shapes, the selection and the undo stack from the app. The CanvasGeometry tests
 * call the mapping functions directly, and the TextEdit tests call the commit and begin functions
 * on a bare EditorApp, so neither needs a frame.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "editor/mod/canvas.hpp"
#include "editor/mod/editor_app.hpp"
#include "editor/shapes/font.hpp"
#include "platform/gui/headless.hpp"

namespace {

// An opaque white image. Widening w first makes the product a size_t, so it does not wrap at 32
// bits.
RgbaImage blank(uint32_t w, uint32_t h) { return RgbaImage{w, h, std::vector<uint8_t>(size_t{w} * h * 4, 255)}; }

// The canvas alone in a window over the whole screen: an 800 x 600 screen
// shows a 400 x 300 image at scale 1 from (200, 150).
struct Canvas {
    HeadlessGui gui{{.width = 800, .height = 600}};
    std::unique_ptr<EditorApp> app = new_editor_app(CapturedImage{blank(400, 300), 0, 0}, Config{}, 0, false);

    explicit Canvas(Tool tool = Tool::Select) {
        app->tool = tool;
        // Runs frames before the first event, so the texture is uploaded and the canvas is laid
        // out when a test starts.
        run();
    }
    void show(Gui& g) {
        // Frames are drawn many times, the upload is needed once.
        if (!app->shot_texture) upload_shot_texture(*app, g);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(g.screen_size());
        // Padding would shift and shrink the canvas, and the fixed offsets in at() would no longer
        // hold. Begin reads the style, so it can be popped right after.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                          ImGuiWindowFlags_NoBringToFrontOnFocus);
        ImGui::PopStyleVar();
        show_canvas(*app, g);
        ImGui::End();
    }
    void run() { gui.frames_until_idle([&](Gui& g) { show(g); }); }
    // Image to screen coordinates. It holds for the 400 x 300 image at scale 1: (800 - 400) / 2 =
    // 200 and (600 - 300) / 2 = 150.
    static ImVec2 at(Point p) { return ImVec2(200 + p.x, 150 + p.y); }
    void move(Point p) {
        ImVec2 q = at(p);
        gui.mouse_move(q.x, q.y);
    }
    // A drag through `path`, one frame per point.
    void drag(const std::vector<Point>& path) {
        // The pointer is in place before the button goes down, so the press lands on the first
        // point.
        move(path[0]);
        gui.mouse_down();
        run();
        for (size_t i = 1; i < path.size(); ++i) {
            move(path[i]);
            run();
        }
        gui.mouse_up();
        run();
        gui.advance_time(1); // no double click with what follows
    }
    void click(Point p) {
        move(p);
        gui.mouse_down();
        gui.mouse_up();
        // Press and release are both sent before frames run and no time is added between them,
        // which keeps this a click and not a long press.
        run();
        gui.advance_time(1);
    }
    void double_click(Point p) {
        move(p);
        // The clock does not advance between the two clicks, so they count as one double click.
        for (int i = 0; i < 2; ++i) {
            gui.mouse_down();
            gui.mouse_up();
        }
        run();
        gui.advance_time(1);
    }
    // One snapshot stands for one undo step, so this counts the changes a user could take back.
    size_t snapshots() const { return app->history.undo_stack.size(); }
    const std::vector<Shape>& shapes() const { return app->history.shapes; }
};

// A line of width 3, thin enough that picking it depends mostly on the hit tolerance.
Shape line(Point a, Point b) { return Shape{{a, b}, "", 3, ShapeKind::Line, {9, 9, 9}}; }
// A text without a box: it has the anchor as its single point, where a boxed text has a second
// one.
Shape text(Point anchor, std::string s) { return Shape{{anchor}, std::move(s), 28, ShapeKind::Text, {1, 1, 1}}; }

void expect_point(Point actual, Point expected) {
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
}

} // namespace

// The scale is the smaller ratio of panel to image, held between 0.05 and 1. For 1600 x 600 that
// is 800 / 1600 = 0.5. The huge image stays at 0.05, so it is 5000 wide and starts at 400 - 2500,
// outside the panel. With no room, 300 * 0.05 = 15 is centred at -7.5, which rounds to -8.
TEST(CanvasGeometry, FitsCentresAndClampsTheScale) {
    struct Case {
        const char* name;
        ImVec2 area;
        float w, h;
        float scale;
        ImVec2 image_min;
    } cases[] = {
        {"smaller than the panel: scale 1, centred", {800, 600}, 400, 300, 1, {200, 150}},
        {"wider than the panel", {800, 600}, 1600, 600, 0.5f, {0, 150}},
        {"taller than the panel", {800, 600}, 400, 1200, 0.5f, {300, 0}},
        {"huge: never below 5 %", {800, 600}, 100000, 100000, 0.05f, {400 - 2500, 300 - 2500}},
        {"no room: the half pixel rounds away from zero", {0, 0}, 400, 300, 0.05f, {-10, -8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanvasGeometry g = canvas_geometry({0, 0}, c.area, c.w, c.h);
        EXPECT_FLOAT_EQ(g.scale, c.scale);
        EXPECT_FLOAT_EQ(g.image_min.x, c.image_min.x);
        EXPECT_FLOAT_EQ(g.image_min.y, c.image_min.y);
        // The tolerance is 6 on the screen, so in image pixels it grows as the image shrinks: 12
        // at scale 0.5.
        EXPECT_FLOAT_EQ(hit_tolerance(g), 6 / c.scale);
    }
}

// The origin is rounded in physical pixels, not in points. In the third case the scale is 1 / 1.5,
// so the image is 266.67 wide and centred at 267.17 points; that is 400.75 pixels, rounded to 401,
// and 401 / 1.5 = 267.33 points.
TEST(CanvasGeometry, ImageStartsOnAWholePixel) {
    struct Case {
        const char* name;
        ImVec2 area_min, area_max;
        float w, h, pixels_per_point;
        ImVec2 image_min;
    } cases[] = {
        {"centre on a half pixel", {0, 0}, {801, 601}, 400, 300, 1, {201, 151}},
        {"panel below a fractional toolbar", {0, 47.5f}, {640, 500}, 300, 200, 1, {170, 174}},
        {"1.5 pixels per point", {0, 0}, {801, 601}, 400, 300, 1.5f, {267 + 1 / 3.0f, 200 + 2 / 3.0f}},
        {"1.5 pixels per point, scaled down", {0, 0}, {500, 375}, 1000, 600, 1.5f, {0, 37 + 1 / 3.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanvasGeometry g = canvas_geometry(c.area_min, c.area_max, c.w, c.h, c.pixels_per_point);
        EXPECT_FLOAT_EQ(g.image_min.x, c.image_min.x);
        EXPECT_FLOAT_EQ(g.image_min.y, c.image_min.y);
        // Rounding moves the image but must not resize it.
        EXPECT_FLOAT_EQ(g.image_max.x - g.image_min.x, c.w * g.scale);
        EXPECT_FLOAT_EQ(g.image_max.y - g.image_min.y, c.h * g.scale);
        // Both mappings use the same origin.
        ImVec2 q = to_screen(g, {0, 0});
        EXPECT_FLOAT_EQ(q.x, g.image_min.x);
        EXPECT_FLOAT_EQ(q.y, g.image_min.y);
        // There and back again must give the same point, for a point that falls on no round
        // number.
        Point back = to_image(g, to_screen(g, {c.w / 3, c.h / 4}));
        EXPECT_NEAR(back.x, c.w / 3, 1e-3);
        EXPECT_NEAR(back.y, c.h / 4, 1e-3);
    }
}

// The upper bound of the scale is 1 / pixels_per_point, so at 0.75 pixels per point the scale goes
// above 1, to 1.33. In the third case the bound would be 0.67, but 800 / 1600 = 0.5 is smaller and
// decides.
TEST(CanvasGeometry, NeverMoreThanOnePhysicalPixelPerImagePixel) {
    struct Case {
        float pixels_per_point;
        float w, h;
        float scale;
    } cases[] = {
        {1.5f, 400, 300, 1 / 1.5f},
        {2, 100, 100, 0.5f},
        {1.5f, 1600, 600, 0.5f}, // the panel is the narrower bound
        {0.75f, 400, 300, 1 / 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixels_per_point);
        CanvasGeometry g = canvas_geometry({0, 0}, {800, 600}, c.w, c.h, c.pixels_per_point);
        EXPECT_FLOAT_EQ(g.scale, c.scale);
    }
}

TEST(CanvasGeometry, MappingsAndClamping) {
    CanvasGeometry g = canvas_geometry({10, 20}, {810, 620}, 1600, 1200); // scale 0.5 at (10, 20)
    // 10 + 100 * 0.5 = 60 and 20 + 200 * 0.5 = 120.
    ImVec2 q = to_screen(g, {100, 200});
    EXPECT_FLOAT_EQ(q.x, 60);
    EXPECT_FLOAT_EQ(q.y, 120);
    expect_point(to_image(g, q), {100, 200});
    // Points outside the image are clamped to its edges: (0, 0) lies above and left of the origin,
    // and (2000, 700) would map to (3980, 1360).
    expect_point(to_image(g, {0, 0}), {0, 0});
    expect_point(to_image(g, {2000, 700}), {1600, 1200});
}

// Each case starts from a fresh canvas with a text being typed, so it also shows what a stroke
// does to an open edit. Pen and Marker keep the path, the other tools only its two ends.
TEST(Canvas, StrokeToolsDrawOneShapePerDrag) {
    struct Case {
        Tool tool;
        ShapeKind kind;
        float width;
    } cases[] = {
        {Tool::Pen, ShapeKind::Pen, 3},         {Tool::Line, ShapeKind::Line, 3},
        {Tool::Arrow, ShapeKind::Arrow, 4},     {Tool::Rect, ShapeKind::Rect, 3},
        {Tool::Ellipse, ShapeKind::Ellipse, 3}, {Tool::Marker, ShapeKind::Marker, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        Canvas canvas(c.tool);
        // Placed at (300, 250), away from the stroke, so the press does not land in the text
        // field.
        canvas.app->text_edit = TextEditState{TextTarget{TextTarget::New}, "note", std::nullopt, {300, 250}};
        canvas.run();
        canvas.drag({{10, 10}, {50, 20}, {100, 80}});
        EXPECT_FALSE(canvas.app->drawing);
        // The stroke's start committed the text being typed.
        ASSERT_EQ(canvas.shapes().size(), 2u);
        EXPECT_EQ(canvas.shapes()[0].kind, ShapeKind::Text);
        // One undo step for the committed text and one for the stroke.
        EXPECT_EQ(canvas.snapshots(), 2u);
        const Shape& s = canvas.shapes()[1];
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.color, (Rgb{230, 50, 50}));
        EXPECT_EQ(s.text, "");
        expect_point(s.points.front(), {10, 10});
        expect_point(s.points.back(), {100, 80});
        if (c.kind == ShapeKind::Pen || c.kind == ShapeKind::Marker) {
            ASSERT_GE(s.points.size(), 4u);
            expect_point(s.points[1], {10, 10}); // the press point twice
            expect_point(s.points[2], {50, 20});
        } else {
            EXPECT_EQ(s.points.size(), 2u);
        }
    }
}

// The path starts and ends outside the image but inside the window: (-150, -100) is (50, 50) on
// the screen. The points are clamped to the corners and not dropped.
TEST(Canvas, StrokesStayInsideTheImage) {
    Canvas canvas(Tool::Pen);
    canvas.drag({{-150, -100}, {200, 100}, {500, 400}});
    ASSERT_EQ(canvas.shapes().size(), 1u);
    expect_point(canvas.shapes()[0].points.front(), {0, 0});
    expect_point(canvas.shapes()[0].points.back(), {400, 300});
}

// A click must leave neither an invisible shape nor an undo step.
TEST(Canvas, ClickWithAStrokeToolDoesNothing) {
    Canvas canvas(Tool::Rect);
    canvas.click({20, 20});
    EXPECT_TRUE(canvas.shapes().empty());
    EXPECT_EQ(canvas.snapshots(), 0u);
}

// Past CLICK_MAX_SECONDS a press is no longer a click, so the stroke is kept although both its
// points are the same.
TEST(Canvas, LongPressWithoutMovementMakesAShape) {
    Canvas canvas(Tool::Line);
    canvas.move({30, 40});
    canvas.gui.mouse_down();
    // The press has to be seen by a frame before the clock moves on, or no time would pass while
    // the button is down.
    canvas.run();
    canvas.gui.advance_time(CLICK_MAX_SECONDS + 0.1);
    canvas.run();
    canvas.gui.mouse_up();
    canvas.run();
    ASSERT_EQ(canvas.shapes().size(), 1u);
    expect_point(canvas.shapes()[0].points[0], {30, 40});
    expect_point(canvas.shapes()[0].points[1], {30, 40});
}

// Unlike a stroke, placing an emoji leaves the text being typed open, so there is one shape and
// one undo step.
TEST(Canvas, EmojiClickPlacesTheCurrentEmoji) {
    Canvas canvas(Tool::Emoji);
    canvas.app->current_emoji = "\u2B50";
    canvas.app->text_edit = TextEditState{TextTarget{TextTarget::New}, "keep", std::nullopt, {300, 250}};
    canvas.run();
    canvas.click({120, 90});
    ASSERT_EQ(canvas.shapes().size(), 1u);
    const Shape& s = canvas.shapes()[0];
    EXPECT_EQ(s.kind, ShapeKind::Emoji);
    EXPECT_EQ(s.text, "\u2B50");
    EXPECT_EQ(s.width, 56);
    expect_point(s.points[0], {120, 90});
    EXPECT_EQ(canvas.snapshots(), 1u);
    EXPECT_TRUE(canvas.app->text_edit); // not committed

    canvas.drag({{10, 10}, {80, 80}});
    EXPECT_EQ(canvas.shapes().size(), 1u); // a drag places nothing
}

// Later shapes lie on top: (100, 50) is on both lines and picks index 1. (30, 52) is 2 pixels off
// the first line, within the tolerance of 6, and a click on empty space clears the selection.
TEST(Canvas, SelectPicksTheTopMostShape) {
    Canvas canvas;
    canvas.app->history.shapes = {line({10, 50}, {200, 50}), line({100, 10}, {100, 200})};
    struct Case {
        Point at;
        std::optional<size_t> selected;
    } cases[] = {{{100, 50}, 1}, {{30, 52}, 0}, {{300, 250}, std::nullopt}, {{100, 150}, 1}};
    for (const Case& c : cases) {
        canvas.click(c.at);
        EXPECT_EQ(canvas.app->selected, c.selected);
    }
    // Selecting changes no shape, so it is no undo step.
    EXPECT_EQ(canvas.snapshots(), 0u);
}

TEST(Canvas, SelectDragMovesWithOneSnapshot) {
    Canvas canvas;
    canvas.app->history.shapes = {line({10, 50}, {200, 50})};
    // The pointer travels by (400, 30) in three moves, so the line's start goes from (10, 50) to
    // (410, 80), beyond the image's width of 400. All three moves share one undo step.
    canvas.drag({{50, 50}, {70, 60}, {90, 80}, {450, 80}});
    EXPECT_EQ(canvas.app->selected, 0u);
    EXPECT_EQ(canvas.snapshots(), 1u);
    const Shape& s = canvas.shapes()[0];
    // Moved by the pointer's travel; the last step is clamped by nothing.
    expect_point(s.points[0], {410, 80});
    expect_point(s.points[1], {600, 80});

    // A press and release without movement pushes nothing.
    canvas.move({500, 80});
    canvas.gui.mouse_down();
    canvas.run();
    canvas.gui.mouse_up();
    canvas.run();
    EXPECT_EQ(canvas.snapshots(), 1u);
}

// The cursor must not fall back to the open hand in frames where the pointer rests while the
// button is held.
TEST(Canvas, SelectDragShowsTheClosedHandThroughout) {
    Canvas canvas;
    canvas.app->history.shapes = {line({10, 50}, {200, 50})};
    canvas.move({50, 50});
    canvas.run();
    EXPECT_EQ(canvas.gui.cursor(), PointerShape::Grab);
    canvas.gui.mouse_down();
    canvas.run();
    // Each step ends on frames without movement, and a pause adds more.
    for (Point p : std::vector<Point>{{60, 50}, {80, 60}, {80, 60}, {120, 90}}) {
        canvas.move(p);
        canvas.run();
        EXPECT_EQ(canvas.gui.cursor(), PointerShape::Grabbing);
        canvas.gui.advance_time(0.2);
        canvas.run();
        EXPECT_EQ(canvas.gui.cursor(), PointerShape::Grabbing);
    }
    canvas.gui.mouse_up();
    canvas.run();
    EXPECT_NE(canvas.gui.cursor(), PointerShape::Grabbing);
}

// The selected index outlives the shape it named. The canvas has to drop it before moving
// anything, since using index 0 on an empty list would read outside it.
TEST(Canvas, SelectionOutOfRangeIsClearedBeforeTheDrag) {
    Canvas canvas;
    canvas.app->history.shapes = {line({10, 50}, {200, 50})};
    canvas.move({50, 50});
    canvas.gui.mouse_down();
    canvas.run();
    // The drag is under way and the line selected before the shapes go away.
    canvas.move({70, 50});
    canvas.run();
    ASSERT_EQ(canvas.app->selected, 0u);
    canvas.app->history.shapes.clear(); // as an undo in the middle of the drag would
    canvas.move({90, 50});
    canvas.run();
    EXPECT_FALSE(canvas.app->selected);
    // The release has to be handled with no shape left, too.
    canvas.gui.mouse_up();
    canvas.run();
}

// Opening the edit clears the selection, although a click with this tool selects what it hits.
TEST(Canvas, DoubleClickReEditsAText) {
    Canvas canvas;
    canvas.app->history.shapes = {text({20, 20}, "hello")};
    canvas.double_click({30, 30});
    ASSERT_TRUE(canvas.app->text_edit);
    EXPECT_EQ(canvas.app->text_edit->target, TextTarget::existing(0));
    EXPECT_FALSE(canvas.app->selected);
}

// Only the top-most shape counts: a text covered by another shape is not re-edited, and the click
// starts a new one there.
TEST(Canvas, TextClickStartsOrReEdits) {
    Canvas canvas(Tool::Text);
    canvas.app->history.shapes = {text({20, 20}, "under"), line({10, 30}, {200, 30}), text({20, 200}, "free")};
    canvas.click({300, 100});
    ASSERT_TRUE(canvas.app->text_edit);
    EXPECT_EQ(canvas.app->text_edit->target, TextTarget{TextTarget::New});
    expect_point(canvas.app->text_edit->anchor, {300, 100});

    // A Text under a Line: a new text, and the empty one before is dropped.
    canvas.click({40, 30});
    ASSERT_TRUE(canvas.app->text_edit);
    EXPECT_EQ(canvas.app->text_edit->target, TextTarget{TextTarget::New});
    EXPECT_EQ(canvas.shapes().size(), 3u);

    // This click also ends an empty edit. No blank text was added on the way, so the index is
    // still 2 and there is no undo step.
    canvas.click({25, 205});
    ASSERT_TRUE(canvas.app->text_edit);
    EXPECT_EQ(canvas.app->text_edit->target, TextTarget::existing(2));
    EXPECT_EQ(canvas.app->text_edit->text, "free");
    EXPECT_EQ(canvas.snapshots(), 0u);
}

// (25, 22) is on the text and 8 pixels from the line, outside its tolerance; (40, 30) is on the
// line, which covers the text.
TEST(Canvas, TextCursorOnlyOverTheTopMostText) {
    Canvas canvas(Tool::Text);
    canvas.app->history.shapes = {text({20, 20}, "under"), line({10, 30}, {200, 30})};
    canvas.move({25, 22});
    canvas.run();
    canvas.run();
    EXPECT_EQ(canvas.gui.cursor(), PointerShape::Text);
    canvas.move({40, 30});
    canvas.run();
    EXPECT_NE(canvas.gui.cursor(), PointerShape::Text);
}

// The edited string is set directly on the app, so the test depends on the ending keys and not on
// typed input.
TEST(Canvas, EnterCommitsAndEscapeDrops) {
    Canvas canvas(Tool::Text);
    canvas.app->history.shapes = {text({20, 20}, "old")};
    canvas.click({300, 100});
    canvas.app->text_edit->text = "new";
    canvas.gui.key_press(Key::Enter);
    canvas.run();
    EXPECT_FALSE(canvas.app->text_edit);
    ASSERT_EQ(canvas.shapes().size(), 2u);
    EXPECT_EQ(canvas.shapes()[1].text, "new");

    // Escape on a re-edited text keeps the shape as it was.
    canvas.click({25, 25});
    ASSERT_TRUE(canvas.app->text_edit);
    canvas.app->text_edit->text = "changed";
    canvas.gui.key_press(Key::Escape);
    canvas.run();
    EXPECT_FALSE(canvas.app->text_edit);
    EXPECT_EQ(canvas.shapes()[0].text, "old");

    // Shift+Enter does not end the edit.
    canvas.click({300, 250});
    // Shift is held as a key as well as sent as a modifier of Enter, as a keyboard would do.
    canvas.gui.key_down(Key::LeftShift, MOD_SHIFT);
    canvas.gui.key_press(Key::Enter, MOD_SHIFT);
    canvas.gui.key_up(Key::LeftShift);
    canvas.run();
    EXPECT_TRUE(canvas.app->text_edit);
}

// A blank text deletes the shape it edits and is otherwise ignored; blank includes U+3000, the
// ideographic space. The returned index is that of the deleted shape, so a caller can correct
// indexes of its own. A target that is gone is treated as a new text. Undo steps are counted only
// where the shapes change.
TEST(TextEdit, CommitRules) {
    struct Case {
        const char* name;
        TextTarget target;
        std::string text;
        std::optional<size_t> returned;
        std::vector<std::string> texts; // of the shapes afterwards
        size_t snapshots;
    } cases[] = {
        {"new text is appended", {TextTarget::New}, "  hi", std::nullopt, {"a", "b", "  hi"}, 1},
        {"blank new text adds nothing", {TextTarget::New}, " \n\t\u3000", std::nullopt, {"a", "b"}, 0},
        {"re-edit replaces", TextTarget::existing(0), "c", std::nullopt, {"c", "b"}, 1},
        {"blank re-edit deletes", TextTarget::existing(1), " \n ", 1, {"a"}, 1},
        {"gone target appends", TextTarget::existing(5), "d", std::nullopt, {"a", "b", "d"}, 1},
        {"gone blank target does nothing", TextTarget::existing(2), "", std::nullopt, {"a", "b"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorApp app;
        app.history.shapes = {text({0, 0}, "a"), text({0, 50}, "b")};
        // The entry that texts take their width from, as the next test shows.
        app.widths[6] = 40;
        app.color = {4, 5, 6};
        app.text_edit = TextEditState{c.target, c.text, std::nullopt, {7, 8}};
        EXPECT_EQ(commit_text_edit(app), c.returned);
        EXPECT_FALSE(app.text_edit);
        std::vector<std::string> texts;
        for (const Shape& s : app.history.shapes) texts.push_back(s.text);
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(app.history.undo_stack.size(), c.snapshots);
    }
    // With no edit open the commit does nothing and returns nothing.
    EditorApp none;
    EXPECT_EQ(commit_text_edit(none), std::nullopt);
}

// The box is stored as a second point to the right of the anchor: 7 + 120 = 127, at the same
// height.
TEST(TextEdit, CommittedShapeTakesTheCurrentStyleAndBox) {
    EditorApp app;
    app.widths[6] = 40;
    app.color = {4, 5, 6};
    app.text_edit = TextEditState{TextTarget{TextTarget::New}, "wrap me", 120.0f, {7, 8}};
    commit_text_edit(app);
    ASSERT_EQ(app.history.shapes.size(), 1u);
    const Shape& s = app.history.shapes[0];
    EXPECT_EQ(s.kind, ShapeKind::Text);
    EXPECT_EQ(s.width, 40);
    EXPECT_EQ(s.color, (Rgb{4, 5, 6}));
    ASSERT_EQ(s.points.size(), 2u);
    expect_point(s.points[0], {7, 8});
    expect_point(s.points[1], {127, 8});
}

// An open edit is committed first, and that can shift the index asked for. With shape 0 being
// edited to blank, its deletion moves "b" from index 1 to 0, and the edit must follow it. If the
// shape asked for is itself the one deleted, no edit opens. A shape edited again shows its
// committed text, "b2".
TEST(TextEdit, BeginIndexRules) {
    struct Case {
        const char* name;
        std::optional<TextEditState> typing;
        size_t index;
        std::optional<TextTarget> target; // none: nothing is edited
        std::string text;
    } cases[] = {
        {"plain re-edit", std::nullopt, 1, TextTarget::existing(1), "b"},
        {"not a text", std::nullopt, 2, std::nullopt, ""},
        {"out of range", std::nullopt, 3, std::nullopt, ""},
        {"blank edit before it moves the index", TextEditState{TextTarget::existing(0), " ", {}, {}}, 1,
         TextTarget::existing(0), "b"},
        {"blank edit of the same shape", TextEditState{TextTarget::existing(1), "", {}, {}}, 1, std::nullopt, ""},
        {"blank edit after it", TextEditState{TextTarget::existing(1), "", {}, {}}, 0, TextTarget::existing(0), "a"},
        {"same shape edited again", TextEditState{TextTarget::existing(1), "b2", {}, {}}, 1, TextTarget::existing(1),
         "b2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorApp app;
        // A text with its own box, width and colour, so that what the edit takes over differs from
        // the defaults.
        Shape b = text({10, 50}, "b");
        b.points.push_back({90, 50});
        b.width = 17;
        b.color = {7, 7, 7};
        app.history.shapes = {text({0, 0}, "a"), b, line({0, 0}, {5, 5})};
        app.text_edit = c.typing;
        // A selection on the line, which must be gone once an edit is open.
        app.selected = 2;
        begin_text_edit(app, c.index);
        if (!c.target) {
            EXPECT_FALSE(app.text_edit);
            continue;
        }
        ASSERT_TRUE(app.text_edit);
        EXPECT_EQ(app.text_edit->target, *c.target);
        EXPECT_EQ(app.text_edit->text, c.text);
        EXPECT_FALSE(app.selected);
        // The index counts after the commit, when a blank edit may already have removed a shape.
        const Shape& edited = app.history.shapes[c.target->index];
        // The current style becomes that of the edited shape; otherwise the commit would restyle
        // it.
        EXPECT_EQ(app.widths[6], edited.width);
        EXPECT_EQ(app.color, edited.color);
        // The commit of "b2" had no box, so the width of 90 - 10 = 80 remains only on the
        // untouched text.
        if (edited.text == "b") {
            ASSERT_TRUE(app.text_edit->box_width);
            EXPECT_FLOAT_EQ(*app.text_edit->box_width, 80);
        }
    }
}

// The second point lies left of the anchor: 8 - 10 = -2 is no usable width, so the edit opens
// without a box.
TEST(TextEdit, NonPositiveBoxIsNoBox) {
    EditorApp app;
    Shape s = text({10, 10}, "x");
    s.points.push_back({8, 10});
    app.history.shapes = {s};
    begin_text_edit(app, 0);
    ASSERT_TRUE(app.text_edit);
    EXPECT_FALSE(app.text_edit->box_width);
}
