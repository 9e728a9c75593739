/*
 * Checks the undo history of a shape list and the geometry of single shapes. The history tests
 * give a shape a recognisable x, change a ShapeList through the editing functions, and compare the
 * current list and both stacks as plain numbers. The stacks are read oldest snapshot first, so the
 * last entry is the one the next undo or redo takes. The geometry tests are mostly tables of
 * shapes with results worked out by hand. Text sizes are instead compared with the font functions,
 * so those tests do not depend on exact glyph metrics.
 */
#include "editor/shapes/shapes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/shapes/font.hpp"

namespace {

// `width` is the stroke width for drawn shapes but the size for Text and Emoji, which is why
// values such as 28 and 56 appear. The colour is fixed because no test here looks at it.
Shape make(ShapeKind kind, std::vector<Point> points, float width, std::string text = {}) {
    Shape shape;
    shape.kind = kind;
    shape.points = std::move(points);
    shape.width = width;
    shape.text = std::move(text);
    shape.color = {1, 2, 3};
    return shape;
}

Shape tagged(float x) { return make(ShapeKind::Line, {{x, 0}, {x, 1}}, 3); }

// First x of each shape: enough to tell the tagged shapes apart.
std::vector<float> tags(const std::vector<Shape>& shapes) {
    // Reads points.front(), so a shape without points must not be passed in.
    std::vector<float> out;
    for (const Shape& s : shapes) out.push_back(s.points.front().x);
    return out;
}

std::vector<std::vector<float>> stack_tags(const std::vector<std::vector<Shape>>& stack) {
    std::vector<std::vector<float>> out;
    for (const auto& snapshot : stack) out.push_back(tags(snapshot));
    return out;
}

using Tags = std::vector<float>;
using StackTags = std::vector<Tags>;

TEST(ShapeHistory, UndoAndRedoOnEmptyStacksChangeNothing) {
    ShapeList list;
    // Put in directly rather than with add_shape, which would record a snapshot and leave the undo
    // stack no longer empty.
    list.shapes.push_back(tagged(1));
    undo(list);
    redo(list);
    EXPECT_EQ(tags(list.shapes), Tags({1}));
    EXPECT_TRUE(list.undo_stack.empty());
    EXPECT_TRUE(list.redo_stack.empty());
}

TEST(ShapeHistory, UndoRedoAndANewChangeAfterUndo) {
    ShapeList list;
    add_shape(list, tagged(1)); // A
    add_shape(list, tagged(2)); // B
    // Each snapshot is the list before a change: {} before A and {1} before B. The current state
    // {1, 2} is on neither stack until an undo moves it to the redo stack.
    EXPECT_EQ(stack_tags(list.undo_stack), StackTags({{}, {1}}));

    undo(list);
    EXPECT_EQ(tags(list.shapes), Tags({1}));
    EXPECT_EQ(stack_tags(list.redo_stack), StackTags({{1, 2}}));
    EXPECT_EQ(stack_tags(list.undo_stack), StackTags({{}}));

    redo(list);
    EXPECT_EQ(tags(list.shapes), Tags({1, 2}));
    EXPECT_TRUE(list.redo_stack.empty());
    EXPECT_EQ(stack_tags(list.undo_stack), StackTags({{}, {1}}));

    // After this undo the list is {1} and the redo stack holds {1, 2}. Adding C must record {1}
    // for undo and drop the redo snapshot, since a redo would otherwise bring back B and lose C.
    undo(list);
    add_shape(list, tagged(3)); // C
    EXPECT_EQ(tags(list.shapes), Tags({1, 3}));
    EXPECT_TRUE(list.redo_stack.empty());
    EXPECT_EQ(stack_tags(list.undo_stack), StackTags({{}, {1}}));
}

TEST(ShapeHistory, RedoKeepsTheRestOfTheRedoStack) {
    ShapeList list;
    add_shape(list, tagged(1));
    add_shape(list, tagged(2));
    add_shape(list, tagged(3));
    // Two undos leave the redo stack as {1, 2, 3}, {1, 2}. The first redo takes the last entry,
    // {1, 2}, and must leave the older one for the second. Only a new change clears the stack, not
    // a redo.
    undo(list);
    undo(list);
    EXPECT_EQ(tags(list.shapes), Tags({1}));
    redo(list);
    EXPECT_EQ(tags(list.shapes), Tags({1, 2}));
    EXPECT_EQ(stack_tags(list.redo_stack), StackTags({{1, 2, 3}}));
    redo(list);
    EXPECT_EQ(tags(list.shapes), Tags({1, 2, 3}));
}

TEST(ShapeHistory, DeleteOutOfRangeRecordsNothing) {
    ShapeList list;
    add_shape(list, tagged(1));
    add_shape(list, tagged(2));
    // 2 equals the size and is the first index out of range. -1 becomes the largest size_t, which
    // would slip through a bounds check that adds one to the index. The two undo entries are those
    // of the two additions.
    delete_shape(list, 2);
    delete_shape(list, static_cast<size_t>(-1));
    EXPECT_EQ(tags(list.shapes), Tags({1, 2}));
    EXPECT_EQ(list.undo_stack.size(), 2u);
}

TEST(ShapeHistory, DeleteThenUndoRestoresTheShapeInPlace) {
    ShapeList list;
    for (float x : {1.0f, 2.0f, 3.0f, 4.0f}) add_shape(list, tagged(x));
    undo(list); // leaves a redo snapshot that the deletion must drop
    // Four additions leave four undo entries, the undo takes one away, and the deletion adds one,
    // so four are expected again. Index 1 is the shape tagged 2, from the middle of the list, so
    // the restored order shows that it did not come back at the end.
    delete_shape(list, 1);
    EXPECT_EQ(tags(list.shapes), Tags({1, 3}));
    EXPECT_EQ(list.undo_stack.size(), 4u);
    EXPECT_TRUE(list.redo_stack.empty());
    undo(list);
    EXPECT_EQ(tags(list.shapes), Tags({1, 2, 3}));
}

TEST(ShapeHistory, SnapshotsAreIndependentCopies) {
    ShapeList list;
    add_shape(list, make(ShapeKind::Text, {{5, 5}}, 28, "hello"));
    // add_shape has already stored the empty list as entry 0, so this snapshot is entry 1.
    // Changing a point and the text afterwards would show through if the snapshot shared either
    // with the live list.
    push_undo(list);
    list.shapes[0].points[0].x = 99;
    list.shapes[0].text = "changed";
    ASSERT_EQ(list.undo_stack.size(), 2u);
    EXPECT_EQ(list.undo_stack[1][0].points[0].x, 5);
    EXPECT_EQ(list.undo_stack[1][0].text, "hello");

    std::vector<Shape> copy = clone_shapes(list.shapes);
    copy[0].points.push_back({1, 1});
    EXPECT_EQ(list.shapes[0].points.size(), 1u);
}

TEST(ShapeHistory, UndoMovesSnapshotsWithoutCopying) {
    ShapeList list;
    // Moving a vector keeps its buffer, while a copy needs a second one at another address as long
    // as the first is alive. Equal data() pointers therefore prove a move. The redo puts the
    // one-shape list back on the undo stack, so the second undo checks that redo moves too.
    add_shape(list, make(ShapeKind::Pen, std::vector<Point>(1000, Point{1, 1}), 3));
    add_shape(list, tagged(2));
    // The points of the snapshot on the undo stack come back as they are.
    const Point* snapshot = list.undo_stack.back()[0].points.data();
    undo(list);
    EXPECT_EQ(list.shapes[0].points.data(), snapshot);
    redo(list);
    undo(list);
    EXPECT_EQ(list.shapes[0].points.data(), snapshot);
}

TEST(ShapeGeometry, HasBoxWidth) {
    struct Case {
        std::vector<Point> points;
        bool expected;
    };
    // A box width needs a second point with an x strictly greater than the first. A lone point, a
    // point to the left and an equal x give none, while half a pixel to the right is enough.
    const Case cases[] = {
        {{{10, 10}}, false},
        {{{10, 10}, {8, 10}}, false},
        {{{10, 10}, {10, 10}}, false},
        {{{10, 10}, {10.5f, 10}}, true},
        {{{10, 10}, {200, 10}}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(has_box_width(make(ShapeKind::Text, c.points, 28)), c.expected) << c.points.size();
    }
}

TEST(ShapeGeometry, BoundsOfStrokesAndEmoji) {
    struct Case {
        const char* name;
        Shape shape;
        Rect expected;
    };
    // Strokes grow the box of their points by half the width. The pen spans x 1 to 7 and y 3 to
    // 20, and width 2 adds 1 on each side, giving 0, 2, 8, 21. Reversed corners must be put in
    // order first, and width 0 adds nothing. The emoji is a square centred on its point: 100 - 28
    // = 72 and 100 + 28 = 128.
    const Case cases[] = {
        {"emoji", make(ShapeKind::Emoji, {{100, 100}}, 56, "x"), {72, 72, 128, 128}},
        {"line", make(ShapeKind::Line, {{10, 10}, {20, 10}}, 4), {8, 8, 22, 12}},
        {"pen", make(ShapeKind::Pen, {{5, 9}, {1, 20}, {7, 3}}, 2), {0, 2, 8, 21}},
        {"rect reversed", make(ShapeKind::Rect, {{30, 20}, {10, 10}}, 3), {8.5f, 8.5f, 31.5f, 21.5f}},
        {"ellipse", make(ShapeKind::Ellipse, {{0, 0}, {-10, 6}}, 0), {-10, 0, 0, 6}},
        {"marker one point", make(ShapeKind::Marker, {{-4, 4}}, 18), {-13, -5, 5, 13}},
    };
    for (const Case& c : cases) {
        Rect r = shape_bounds(c.shape);
        EXPECT_FLOAT_EQ(r.min_x, c.expected.min_x) << c.name;
        EXPECT_FLOAT_EQ(r.min_y, c.expected.min_y) << c.name;
        EXPECT_FLOAT_EQ(r.max_x, c.expected.max_x) << c.name;
        EXPECT_FLOAT_EQ(r.max_y, c.expected.max_y) << c.name;
    }
}

TEST(ShapeGeometry, HitTests) {
    struct Case {
        const char* name;
        Shape shape;
        Point p;
        float tolerance;
        bool expected;
    };
    const Shape pen_dot = make(ShapeKind::Pen, {{10, 10}}, 4);
    // Repeated points make segments of zero or almost zero length, where projecting onto the
    // segment would divide by about zero. The result must be the plain distance to the point.
    const Shape pen_repeated = make(ShapeKind::Pen, {{10, 10}, {10, 10}, {10.0001f, 10}}, 4);
    const Shape pen = make(ShapeKind::Pen, {{0, 0}, {10, 0}, {10, 10}}, 2);
    const Shape marker = make(ShapeKind::Marker, {{0, 0}, {10, 0}}, 18);
    const Shape line = make(ShapeKind::Line, {{0, 0}, {5, 5}, {10, 0}}, 2);
    const Shape arrow = make(ShapeKind::Arrow, {{0, 0}, {100, 0}}, 4);
    const Shape rect = make(ShapeKind::Rect, {{10, 10}, {50, 40}}, 4);
    const Shape ellipse = make(ShapeKind::Ellipse, {{0, 0}, {100, 60}}, 4);
    // Only 1.5 high, so it is expected to act as a segment along its middle, y = 0.75. With reach
    // 1 + 1 = 2, the point at y = 3 is 2.25 away and misses.
    const Shape flat_ellipse = make(ShapeKind::Ellipse, {{0, 0}, {100, 1.5f}}, 2);
    const Shape emoji = make(ShapeKind::Emoji, {{100, 100}}, 56, "x");
    // A stroke is hit up to half its width plus the tolerance, the limit included: the marker
    // reaches 9 + 0.5 = 9.5 and is hit exactly there. Rect and ellipse count only along their
    // outline, so their centres miss even with tolerance 6. The emoji counts as a filled square,
    // 72 to 128, grown by the tolerance alone, so (130, 130) is still inside with tolerance 2.
    const Case cases[] = {
        // h = 2 + 1 = 3
        {"pen dot within h", pen_dot, {12, 12}, 1, true},
        {"pen dot just beyond h", pen_dot, {13.01f, 10}, 1, false},
        {"pen repeated points by distance to the point", pen_repeated, {10, 12.9f}, 1, true},
        {"pen repeated points beyond", pen_repeated, {10, 13.1f}, 1, false},
        {"pen second segment", pen, {11, 5}, 0.5f, true},
        {"pen inside the corner, off both segments", pen, {5, 5}, 0.5f, false},
        {"marker thick", marker, {5, 9.5f}, 0.5f, true},
        {"marker beyond", marker, {5, 10}, 0.4f, false},
        // Line uses only its first and last point.
        {"line first to last", line, {5, 0}, 0, true},
        {"line ignores middle point", line, {5, 5}, 1, false},
        {"arrow shaft", arrow, {50, 2.5f}, 0.5f, true},
        {"arrow beyond the tip", arrow, {103.1f, 0}, 1, false},
        {"rect top edge", rect, {30, 11}, 0, true},
        {"rect right edge", rect, {52, 25}, 0, true},
        {"rect bottom edge", rect, {30, 41.5f}, 0, true},
        {"rect left edge", rect, {8.5f, 25}, 0, true},
        {"rect centre", rect, {30, 25}, 6, false},
        {"rect outside", rect, {30, 5}, 2, false},
        {"ellipse rightmost", ellipse, {100, 30}, 0, true},
        {"ellipse top", ellipse, {50, 1}, 0, true},
        {"ellipse centre", ellipse, {50, 30}, 6, false},
        {"ellipse box corner", ellipse, {2, 2}, 1, false},
        {"flat ellipse along the segment", flat_ellipse, {50, 0.75f}, 0, true},
        {"flat ellipse beyond the segment", flat_ellipse, {50, 3}, 1, false},
        {"emoji inside", emoji, {100, 100}, 0, true},
        {"emoji corner plus tolerance", emoji, {130, 130}, 2, true},
        {"emoji beyond tolerance", emoji, {130.5f, 100}, 2, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hit_test(c.shape, c.p, c.tolerance), c.expected) << c.name;
    }
}

TEST(ShapeGeometry, TextBoundsUseTheBoxWidthWhenThereIsOne) {
    const Shape boxed = make(ShapeKind::Text, {{10, 20}, {410, 20}}, 28, "hi");
    Rect r = shape_bounds(boxed);
    EXPECT_FLOAT_EQ(r.min_x, 10);
    EXPECT_FLOAT_EQ(r.min_y, 20);
    EXPECT_FLOAT_EQ(r.max_x, 410);
    // The larger of the two heights counts, so the box covers both the line spacing and the
    // measured glyphs.
    EXPECT_FLOAT_EQ(r.max_y, 20 + std::max(line_height(28), measure_text("hi", 28).height));

    // A non-positive x extent is no box: the measured width counts.
    const Shape unboxed = make(ShapeKind::Text, {{10, 10}, {8, 10}}, 28, "hello\nworld!");
    TextSize measured = measure_text("hello\nworld!", 28);
    r = shape_bounds(unboxed);
    EXPECT_FLOAT_EQ(r.max_x, 10 + measured.width);
    EXPECT_FLOAT_EQ(r.max_y, 10 + std::max(2 * line_height(28), measured.height));
}

TEST(ShapeGeometry, WrappedTextIsAsTallAsItsLines) {
    const float size = 20;
    // The half column keeps rounding from deciding whether a five-letter word fits. Each word of
    // the text has five letters and no two fit in one row, hence at least three lines.
    const float box = char_advance(size) * 5.5f; // five columns
    const Shape shape = make(ShapeKind::Text, {{0, 0}, {box, 0}}, size, "hello world again");
    size_t lines = text_lines(shape.text, size, box).size();
    ASSERT_GE(lines, 3u);
    Rect r = shape_bounds(shape);
    EXPECT_FLOAT_EQ(r.max_x, box);
    EXPECT_GE(r.max_y, static_cast<float>(lines) * line_height(size));
}

TEST(ShapeGeometry, EmptyTextHasTheSizeOfNoText) {
    TextSize none = measure_text("", 28);
    Rect r = shape_bounds(make(ShapeKind::Text, {{3, 4}}, 28, ""));
    EXPECT_FLOAT_EQ(r.max_x - r.min_x, none.width);
    EXPECT_FLOAT_EQ(r.max_y - r.min_y, std::max(static_cast<float>(text_lines("", 28, std::nullopt).size()) *
                                                    line_height(28),
                                                none.height));
}

TEST(ShapeGeometry, TextIsHitInsideItsBoxGrownByTheToleranceOnly) {
    for (float width : {10.0f, 28.0f, 90.0f}) {
        const Shape text = make(ShapeKind::Text, {{100, 100}}, width, "abc");
        Rect r = shape_bounds(text);
        float mid_y = (r.min_y + r.max_y) * 0.5f;
        EXPECT_TRUE(hit_test(text, {(r.min_x + r.max_x) * 0.5f, mid_y}, 0)) << width;
        EXPECT_TRUE(hit_test(text, {r.max_x + 2.9f, mid_y}, 3)) << width;
        // This point is 2.9 away on both axes, about 4.1 from the corner, yet it is a hit with
        // tolerance 3: the box grows by the tolerance on each axis and keeps square corners.
        EXPECT_TRUE(hit_test(text, {r.min_x - 2.9f, r.min_y - 2.9f}, 3)) << width;
        EXPECT_FALSE(hit_test(text, {r.max_x + 3.1f, mid_y}, 3)) << width;
        EXPECT_FALSE(hit_test(text, {r.min_x, r.max_y + 3.1f}, 3)) << width;
    }
}

TEST(ShapeGeometry, ArrowHeads) {
    struct Case {
        const char* name;
        Point start, tip;
        float width;
        Point h1, h2;
    };
    // The head is four widths long, at least 12, but no longer than the arrow. Width 4 asks for 16
    // and is cut to the arrow's 8, width 2 asks for 8 and is raised to 12, and width 5 gives 20.
    // The two factors are the parts of that length along and across the shaft. With coincident
    // points there is no direction, so both ends stay on the tip.
    const Case cases[] = {
        {"coincident points", {5, 5}, {5, 5}, 4, {5, 5}, {5, 5}},
        {"head as long as the arrow", {0, 0}, {8, 0}, 4, {8 - 8 * 0.88294756f, -8 * 0.46947157f},
         {8 - 8 * 0.88294756f, 8 * 0.46947157f}},
        {"minimum length 12", {0, 0}, {100, 0}, 2, {100 - 12 * 0.88294756f, -12 * 0.46947157f},
         {100 - 12 * 0.88294756f, 12 * 0.46947157f}},
        {"four widths long, pointing down", {0, 0}, {0, 100}, 5, {20 * 0.46947157f, 100 - 20 * 0.88294756f},
         {-20 * 0.46947157f, 100 - 20 * 0.88294756f}},
    };
    for (const Case& c : cases) {
        auto [h1, h2] = arrow_head(c.start, c.tip, c.width);
        EXPECT_NEAR(h1.x, c.h1.x, 1e-4) << c.name;
        EXPECT_NEAR(h1.y, c.h1.y, 1e-4) << c.name;
        EXPECT_NEAR(h2.x, c.h2.x, 1e-4) << c.name;
        EXPECT_NEAR(h2.y, c.h2.y, 1e-4) << c.name;
    }
    // The 12-long head once more with plain decimals: 100 - 10.595 is about 89.40, and the ends
    // lie 5.63 to either side.
    auto [h1, h2] = arrow_head({0, 0}, {100, 0}, 2);
    EXPECT_NEAR(h1.x, 89.40, 0.005);
    EXPECT_NEAR(h1.y, -5.63, 0.005);
    EXPECT_NEAR(h2.y, 5.63, 0.005);
}

} // namespace
