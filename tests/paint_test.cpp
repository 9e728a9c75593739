#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <imgui.h>

#include "editor/mod/canvas.hpp"
#include "editor/mod/editor_app.hpp"
#include "editor/mod/emoji_texture.hpp"
#include "editor/mod/paint.hpp"
#include "platform/gui/headless.hpp"

namespace {

Shape shape(ShapeKind kind, std::vector<Point> points, Rgb color = {10, 20, 30}, std::string text = "") {
    return Shape{std::move(points), std::move(text), 4, kind, color};
}

std::vector<std::string> texts(const std::vector<const Shape*>& shapes) {
    std::vector<std::string> out;
    for (const Shape* s : shapes) out.push_back(s->text);
    return out;
}

// What one paint_annotations call draws, on a draw list of its own.
struct Painted {
    std::vector<ImDrawVert> vertices;
    std::vector<ImTextureID> textures; // of the commands that draw something
};

Painted paint(HeadlessGui& gui, EditorApp& app, std::optional<ImVec2> hover = std::nullopt) {
    Painted out;
    gui.frame([&](Gui& g) {
        ImDrawList list(ImGui::GetDrawListSharedData());
        list._ResetForNewFrame();
        list.PushClipRectFullScreen();
        list.PushTextureID(ImGui::GetIO().Fonts->TexID);
        CanvasGeometry geometry = canvas_geometry({0, 0}, {800, 600}, 400, 300); // scale 1 at (200, 150)
        paint_annotations(&list, g, app, geometry, hover);
        out.vertices.assign(list.VtxBuffer.begin(), list.VtxBuffer.end());
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.ElemCount > 0) out.textures.push_back(cmd.TextureId);
        }
    });
    return out;
}

size_t count_color(const Painted& p, ImU32 color) {
    return std::count_if(p.vertices.begin(), p.vertices.end(), [&](const ImDrawVert& v) { return v.col == color; });
}

} // namespace

TEST(Paint, ShapesToPaintSkipsTheEditedTextAndEndsWithTheDrawing) {
    std::vector<Shape> shapes = {shape(ShapeKind::Text, {{0, 0}}, {}, "a"), shape(ShapeKind::Line, {{0, 0}, {1, 1}}, {}, "b"),
                                 shape(ShapeKind::Pen, {{0, 0}}, {}, "c")};
    Shape drawing = shape(ShapeKind::Rect, {{0, 0}, {2, 2}}, {}, "d");
    struct Case {
        std::optional<size_t> edited;
        const Shape* drawing;
        std::vector<std::string> order;
    } cases[] = {
        {std::nullopt, nullptr, {"a", "b", "c"}},
        {0, &drawing, {"b", "c", "d"}},
        {2, nullptr, {"a", "b"}},
        {7, &drawing, {"a", "b", "c", "d"}},
    };
    for (const Case& c : cases) EXPECT_EQ(texts(shapes_to_paint(shapes, c.edited, c.drawing)), c.order);
}

TEST(Paint, EmojiShapeStrings) {
    std::vector<Shape> shapes = {shape(ShapeKind::Emoji, {{0, 0}}, {}, "\u2B50"), shape(ShapeKind::Text, {{0, 0}}, {}, "x"),
                                 shape(ShapeKind::Emoji, {{0, 0}}, {}, "\u2B50")};
    Shape drawing = shape(ShapeKind::Emoji, {{0, 0}}, {}, "\u274C");
    Shape stroke = shape(ShapeKind::Pen, {{0, 0}});
    EXPECT_EQ(emoji_shape_strings(shapes, &drawing), (std::vector<std::string>{"\u2B50", "\u2B50", "\u274C"}));
    EXPECT_EQ(emoji_shape_strings(shapes, &stroke), (std::vector<std::string>{"\u2B50", "\u2B50"}));
}

TEST(Paint, EllipseOutlinePoints) {
    std::vector<ImVec2> p = ellipse_outline_points(4, 10, 20, 5, 3);
    ASSERT_EQ(p.size(), 5u);
    struct Expect {
        float x, y;
    } expected[] = {{15, 20}, {10, 23}, {5, 20}, {10, 17}, {15, 20}};
    for (size_t i = 0; i < p.size(); ++i) {
        EXPECT_NEAR(p[i].x, expected[i].x, 1e-4);
        EXPECT_NEAR(p[i].y, expected[i].y, 1e-4);
    }
    EXPECT_EQ(p.front().x, p.back().x);
}

TEST(Paint, EllipseSegmentsFollowTheScreenSize) {
    struct Case {
        float rx, ry;
        size_t n;
    } cases[] = {{0.5f, 0.5f, 24}, {10, 13.9f, 24}, {50, 30.7f, 80}, {150, 50, 200}, {5000, 5000, 200}, {NAN, 1, 24}, {-50, -50, 24}};
    for (const Case& c : cases) EXPECT_EQ(ellipse_segments(c.rx, c.ry), c.n) << c.rx << " " << c.ry;
}

TEST(Paint, ColoursOfTheStrokes) {
    HeadlessGui gui;
    EditorApp app;
    app.history.shapes = {shape(ShapeKind::Marker, {{10, 10}, {10, 10}, {80, 40}}, {200, 100, 50}),
                          shape(ShapeKind::Pen, {{10, 100}, {10, 100}, {80, 140}}, {1, 2, 3})};
    Painted p = paint(gui, app);
    // Straight alpha: the marker keeps its colour at alpha 102.
    EXPECT_GT(count_color(p, IM_COL32(200, 100, 50, 102)), 0u);
    EXPECT_EQ(count_color(p, IM_COL32(200, 100, 50, 255)), 0u);
    EXPECT_GT(count_color(p, IM_COL32(1, 2, 3, 255)), 0u);
}

TEST(Paint, EveryKindDrawsAndTheDrawingIsLast) {
    HeadlessGui gui;
    EditorApp app;
    ImU32 shape_colour = IM_COL32(10, 20, 30, 255);
    for (ShapeKind kind : {ShapeKind::Pen, ShapeKind::Line, ShapeKind::Arrow, ShapeKind::Rect, ShapeKind::Ellipse,
                           ShapeKind::Text}) {
        SCOPED_TRACE(static_cast<int>(kind));
        app.history.shapes = {shape(kind, {{20, 20}, {120, 90}}, {10, 20, 30}, kind == ShapeKind::Text ? "Hi" : "")};
        app.drawing = shape(ShapeKind::Line, {{0, 0}, {50, 50}}, {99, 99, 99});
        Painted p = paint(gui, app);
        EXPECT_GT(count_color(p, shape_colour), 0u);
        ASSERT_FALSE(p.vertices.empty());
        EXPECT_EQ(p.vertices.back().col, IM_COL32(99, 99, 99, 255));
    }
}

TEST(Paint, ReEditedTextIsNotPainted) {
    HeadlessGui gui;
    EditorApp app;
    app.history.shapes = {shape(ShapeKind::Text, {{20, 20}}, {5, 6, 7}, "Hello")};
    ImU32 colour = IM_COL32(5, 6, 7, 255);
    EXPECT_GT(count_color(paint(gui, app), colour), 0u);
    app.text_edit = TextEditState{TextTarget{TextTarget::New}, "x", std::nullopt, {0, 0}};
    EXPECT_GT(count_color(paint(gui, app), colour), 0u);
    app.text_edit->target = TextTarget::existing(0);
    EXPECT_EQ(count_color(paint(gui, app), colour), 0u);
}

TEST(Paint, SelectionBoxOnlyForAShapeInRange) {
    HeadlessGui gui;
    EditorApp app;
    app.history.shapes = {shape(ShapeKind::Line, {{20, 20}, {120, 90}})};
    ImU32 blue = IM_COL32(70, 140, 255, 255);
    struct Case {
        std::optional<size_t> selected;
        bool box;
    } cases[] = {{std::nullopt, false}, {0, true}, {1, false}};
    for (const Case& c : cases) {
        app.selected = c.selected;
        EXPECT_EQ(count_color(paint(gui, app), blue) > 0, c.box);
    }
    // The box lies outside the bounds, 3 points out and the stroke beyond.
    app.selected = 0;
    Painted p = paint(gui, app);
    float min_x = 1e9f;
    for (const ImDrawVert& v : p.vertices) {
        if (v.col == blue) min_x = std::min(min_x, v.pos.x);
    }
    // Bounds start at x 18 (width 4), on screen 218; 3 out, 1.5 of stroke.
    EXPECT_NEAR(min_x, 218 - 3 - 1.5f, 0.6f);
}

TEST(Paint, EmojiShapesAndPreview) {
    HeadlessGui gui;
    EditorApp app;
    app.history.shapes = {shape(ShapeKind::Emoji, {{50, 50}}, {}, "\u2B50")};
    Painted p = paint(gui, app);
    ASSERT_EQ(app.emoji_textures.count("\u2B50"), 1u);
    ImTextureID star = app.emoji_textures.at("\u2B50").id();
    EXPECT_EQ(std::count(p.textures.begin(), p.textures.end(), star), 1);

    // The preview is asked for every frame of the Emoji tool, drawn only while hovered.
    app.tool = Tool::Emoji;
    p = paint(gui, app);
    ASSERT_EQ(app.emoji_textures.count(app.current_emoji), 1u);
    ImTextureID smile = app.emoji_textures.at(app.current_emoji).id();
    EXPECT_EQ(std::count(p.textures.begin(), p.textures.end(), smile), 0);
    p = paint(gui, app, ImVec2(900, 700)); // beyond the image: the clip cuts it, not the painter
    EXPECT_EQ(std::count(p.textures.begin(), p.textures.end(), smile), 1);
    EXPECT_EQ(count_color(p, IM_COL32(255, 255, 255, 150)), 4u);

    // An emoji without a picture draws nothing and caches nothing.
    app.history.shapes = {shape(ShapeKind::Emoji, {{50, 50}}, {}, "\u2B50\uFE0F")};
    app.tool = Tool::Select;
    size_t cached = app.emoji_textures.size();
    p = paint(gui, app);
    EXPECT_EQ(app.emoji_textures.size(), cached);
    EXPECT_TRUE(p.vertices.empty());
}

TEST(EmojiTexture, CachedPerWindow) {
    HeadlessGui gui;
    EditorApp app;
    std::optional<ImTextureID> first, second, variant;
    gui.frame([&](Gui& g) {
        first = emoji_texture(app, g, "\U0001F600");
        second = emoji_texture(app, g, "\U0001F600");
        variant = emoji_texture(app, g, "\u2B50\uFE0F");
    });
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_FALSE(variant);
    EXPECT_EQ(gui.texture_names(), std::vector<std::string>{"emoji-\U0001F600"});
    EXPECT_EQ(app.emoji_textures.size(), 1u);
    EXPECT_EQ(app.emoji_textures.at("\U0001F600").width(), 96u);
}
