/*
 * Checks how annotations are painted, by looking at the triangles ImGui is given instead of at a
 * screen. A test fills the editor's state with shapes, paints them once onto a private draw list
 * and inspects the vertices, their colours and the textures of the draw commands. For strokes the
 * triangles are also filled in by a small software rasterizer, which shows gaps, wrong widths and
 * places painted twice. The image is always 400 x 300 in an 800 x 600 area, so an image point
 * appears on screen 200 further right and 150 further down.
 */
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

// Every shape made here has a stroke width of 4, on which the bounds expected in the selection
// test depend.
Shape shape(ShapeKind kind, std::vector<Point> points, Rgb color = {10, 20, 30}, std::string text = "") {
    return Shape{std::move(points), std::move(text), 4, kind, color};
}

// Shapes are told apart by their text, which lets a test compare the order of pointers as a list
// of strings.
std::vector<std::string> texts(const std::vector<const Shape*>& shapes) {
    std::vector<std::string> out;
    for (const Shape* s : shapes) out.push_back(s->text);
    return out;
}

// What one paint_annotations call draws, on a draw list of its own.
struct Painted {
    std::vector<ImDrawVert> vertices;
    std::vector<ImTextureID> textures; // of the commands that draw something
    std::vector<unsigned> indices;     // into `vertices`, three per triangle
};

// Paints inside a frame, since the shared draw data and the font texture belong to the running
// ImGui context. The private list keeps out whatever else the frame draws, and its contents are
// copied because it is gone when the frame's function returns.
Painted paint(HeadlessGui& gui, EditorApp& app, std::optional<ImVec2> hover = std::nullopt) {
    Painted out;
    gui.frame([&](Gui& g) {
        ImDrawList list(ImGui::GetDrawListSharedData());
        // A list made by hand has no draw command yet; the reset gives it its first, which the
        // clip rectangle and texture pushed next then apply to.
        list._ResetForNewFrame();
        list.PushClipRectFullScreen();
        // Text and plain shapes both sample the font atlas, so it has to be the texture in force
        // until an emoji changes it.
        list.PushTextureID(ImGui::GetIO().Fonts->TexID);
        CanvasGeometry geometry = canvas_geometry({0, 0}, {800, 600}, 400, 300); // scale 1 at (200, 150)
        paint_annotations(&list, g, app, geometry, hover);
        out.vertices.assign(list.VtxBuffer.begin(), list.VtxBuffer.end());
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.ElemCount > 0) out.textures.push_back(cmd.TextureId);
            for (unsigned k = 0; k < cmd.ElemCount; ++k) {
                // Indices count from their command's vertex offset. Adding it makes them valid for
                // the whole vertex array.
                out.indices.push_back(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(cmd.IdxOffset + k)]);
            }
        }
    });
    return out;
}

// Compares the alpha too, so transparent vertices at a smoothed edge do not count as the stroke's
// colour.
size_t count_color(const Painted& p, ImU32 color) {
    return std::count_if(p.vertices.begin(), p.vertices.end(), [&](const ImDrawVert& v) { return v.col == color; });
}

// The opacity that the triangles leave on each physical pixel (source-over,
// sampled at pixel centres), as a renderer at `ppp` pixels per point would.
struct Coverage {
    int width, height;
    std::vector<float> alpha;
    float at(int x, int y) const { return alpha[static_cast<size_t>(y) * width + x]; }
};

// Fills the triangles in drawing order, with positions scaled from points to pixels. Only opacity
// is kept, as the tests ask where and how strongly a stroke covers, not in which colour; textures
// are ignored.
Coverage rasterize(const Painted& p, int width, int height, float ppp) {
    Coverage c{width, height, std::vector<float>(static_cast<size_t>(width) * height, 0)};
    for (size_t t = 0; t + 2 < p.indices.size(); t += 3) {
        const ImDrawVert* v[3] = {&p.vertices[p.indices[t]], &p.vertices[p.indices[t + 1]],
                                  &p.vertices[p.indices[t + 2]]};
        float x[3], y[3], a[3];
        for (int i = 0; i < 3; ++i) {
            x[i] = v[i]->pos.x * ppp;
            y[i] = v[i]->pos.y * ppp;
            a[i] = static_cast<float>((v[i]->col >> IM_COL32_A_SHIFT) & 0xFF) / 255.0f;
        }
        // Twice the signed area. The weights below are divided by it, so their signs come out
        // right for triangles wound either way.
        float area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
        // Triangles without area cover nothing and would make the weights divide by zero.
        if (std::fabs(area) < 1e-9f) continue;
        // Only the triangle's bounding box is visited, cut to the image so that no write falls
        // outside `alpha`.
        int x0 = std::max(0, static_cast<int>(std::floor(std::min({x[0], x[1], x[2]}))));
        int x1 = std::min(width - 1, static_cast<int>(std::ceil(std::max({x[0], x[1], x[2]}))));
        int y0 = std::max(0, static_cast<int>(std::floor(std::min({y[0], y[1], y[2]}))));
        int y1 = std::min(height - 1, static_cast<int>(std::ceil(std::max({y[0], y[1], y[2]}))));
        for (int py = y0; py <= y1; ++py) {
            for (int px = x0; px <= x1; ++px) {
                // Just off the centre, so no centre lies on an edge two triangles share.
                float cx = static_cast<float>(px) + 0.5013f, cy = static_cast<float>(py) + 0.5007f;
                // The share of each corner at this pixel. The three add up to 1, and a negative
                // one means that the pixel lies outside.
                float w0 = ((x[1] - cx) * (y[2] - cy) - (x[2] - cx) * (y[1] - cy)) / area;
                float w1 = ((x[2] - cx) * (y[0] - cy) - (x[0] - cx) * (y[2] - cy)) / area;
                float w2 = 1 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                float src = w0 * a[0] + w1 * a[1] + w2 * a[2];
                float& dst = c.alpha[static_cast<size_t>(py) * width + px];
                // Overlap shows up here: 0.4 painted twice gives 0.4 + 0.4 * 0.6 = 0.64, well
                // above the 0.4 of a single surface.
                dst = src + dst * (1 - src);
            }
        }
    }
    return c;
}

// Pixels of column x whose opacity reaches half of `full`, and the most opacity in it.
std::pair<int, float> band_across(const Coverage& c, int x, float full) {
    int n = 0;
    float most = 0;
    for (int y = 0; y < c.height; ++y) {
        // Half of the full opacity marks the edge, so a smoothed border counts by how much of it
        // is covered.
        if (c.at(x, y) >= full / 2) ++n;
        most = std::max(most, c.at(x, y));
    }
    return {n, most};
}

} // namespace

// Repeated points have no direction of their own and must neither thin the stroke nor break it.
// The width is measured down several columns, the length along the stroke's middle row.
TEST(Paint, FreehandStrokesKeepTheirWidthWhateverPointsRepeat) {
    // Pressed at (20, 50), given twice as the canvas does, frames without
    // movement, then a slow straight drag to the right.
    std::vector<Point> points{{20, 50}, {20, 50}, {20, 50}, {21, 50}, {21, 50}};
    // Steps of 1.5 from 22 end at 299.5, and each point is given twice.
    for (float x = 22; x <= 300; x += 1.5f) {
        points.push_back({x, 50});
        points.push_back({x, 50});
    }
    struct Case {
        ShapeKind kind;
        float width, ppp;
        float opacity;
    } cases[] = {
        {ShapeKind::Marker, 18, 1, 0.4f},     {ShapeKind::Marker, 18, 1.5f, 0.4f}, {ShapeKind::Pen, 19.3f, 1, 1},
        {ShapeKind::Pen, 19.3f, 1.5f, 1},     {ShapeKind::Pen, 3, 1, 1},          {ShapeKind::Marker, 40, 1.5f, 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " width " + std::to_string(c.width) + " at " +
                     std::to_string(c.ppp));
        HeadlessGui gui({.width = 800, .height = 600, .pixels_per_point = c.ppp});
        EditorApp app;
        app.history.shapes = {Shape{points, "", c.width, c.kind, {200, 30, 30}}};
        Painted p = paint(gui, app);
        Coverage cov = rasterize(p, static_cast<int>(800 * c.ppp), static_cast<int>(600 * c.ppp), c.ppp);
        // A marker 18 wide at 1.5 pixels per point should cover 27 pixels.
        float due = c.width * c.ppp; // at view scale 1
        // Columns on screen, the image's left edge being at 200. The first lies one point past the
        // start, where the repeated points are; the others are spread along the drag.
        for (float x : {200.0f + 21, 200.0f + 22.75f, 200.0f + 100, 200.0f + 250.25f}) {
            auto [band, most] = band_across(cov, static_cast<int>(x * c.ppp), c.opacity);
            EXPECT_NEAR(static_cast<float>(band), due, 1.0f) << "at x " << x;
            // One surface: a translucent marker does not build up.
            EXPECT_LE(most, c.opacity + 0.01f) << "at x " << x;
        }
        // Round ends: half a width beyond the first and the last point, not more.
        int y = static_cast<int>((150 + 50) * c.ppp);
        int left = 0, right = 0;
        for (int x = 0; x < cov.width; ++x) {
            if (cov.at(x, y) >= c.opacity / 2) {
                if (!left) left = x;
                right = x;
            }
        }
        // For the marker 18 wide at scale 1 the ends are 200 + 20 - 9 = 211 and 200 + 299.5 + 9 =
        // 508.5.
        EXPECT_NEAR(static_cast<float>(left), (200 + 20 - c.width / 2) * c.ppp, 1.5f);
        EXPECT_NEAR(static_cast<float>(right), (200 + points.back().x + c.width / 2) * c.ppp, 1.5f);
    }
}

// Sharp turns are where joins could shoot out, so each vertex is measured against the path itself.
// The translucent marker makes overlap visible on the arc.
TEST(Paint, FreehandStrokeBendsWithoutSpikesOrBuildUp) {
    // A zig-zag, a reversal and a smooth arc, each with repeated points.
    std::vector<std::vector<Point>> paths{
        {{50, 50}, {50, 50}, {90, 60}, {90, 60}, {50, 70}, {90, 80}},
        {{50, 100}, {150, 100}, {150, 100}, {60, 100}},
    };
    std::vector<Point> arc;
    // Angles from 0 to 1.8 radians on a radius of 80, about 1.6 points apart: short steps compared
    // with the width of 16.
    for (int i = 0; i <= 90; ++i) {
        float a = static_cast<float>(i) * 0.02f;
        arc.push_back({200 + 80 * std::cos(a), 150 + 80 * std::sin(a)});
        arc.push_back(arc.back());
    }
    paths.push_back(arc);
    for (size_t k = 0; k < paths.size(); ++k) {
        SCOPED_TRACE(k);
        HeadlessGui gui({.width = 800, .height = 600});
        EditorApp app;
        app.history.shapes = {Shape{paths[k], "", 16, ShapeKind::Marker, {200, 30, 30}}};
        Painted p = paint(gui, app);
        // Nothing reaches further than half the width, plus the fringe, from the path.
        for (const ImDrawVert& v : p.vertices) {
            float nearest = 1e9f;
            const std::vector<Point>& path = paths[k];
            for (size_t i = 0; i + 1 < path.size(); ++i) {
                float ax = 200 + path[i].x, ay = 150 + path[i].y, bx = 200 + path[i + 1].x, by = 150 + path[i + 1].y;
                float dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
                // Finds the nearest place on the segment, held between its ends. A repeated point
                // makes a segment of no length, for which the start is used instead of dividing by
                // zero.
                float t = l2 > 0 ? std::clamp(((v.pos.x - ax) * dx + (v.pos.y - ay) * dy) / l2, 0.0f, 1.0f) : 0;
                nearest = std::min(nearest, std::hypot(v.pos.x - ax - t * dx, v.pos.y - ay - t * dy));
            }
            // Half the width is 8, the smoothed edge adds 0.5, and the rest allows for rounding.
            EXPECT_LE(nearest, 8 + 0.5f + 0.01f);
        }
        // Only the arc is checked for build-up, as the other two paths turn back close to or over
        // themselves.
        if (k == 2) {
            Coverage cov = rasterize(p, 800, 600, 1);
            float most = *std::max_element(cov.alpha.begin(), cov.alpha.end());
            EXPECT_LE(most, 0.4f + 0.01f); // a smooth bend is one surface too
        }
    }
}

// The edited text is left out by index while the others keep their order. Index 7 is beyond the
// three shapes and leaves out nothing.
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

// Repeated emoji are kept, one string per shape in drawing order. The unfinished shape comes last,
// and only if it is an emoji too.
TEST(Paint, EmojiShapeStrings) {
    std::vector<Shape> shapes = {shape(ShapeKind::Emoji, {{0, 0}}, {}, "\u2B50"), shape(ShapeKind::Text, {{0, 0}}, {}, "x"),
                                 shape(ShapeKind::Emoji, {{0, 0}}, {}, "\u2B50")};
    Shape drawing = shape(ShapeKind::Emoji, {{0, 0}}, {}, "\u274C");
    Shape stroke = shape(ShapeKind::Pen, {{0, 0}});
    EXPECT_EQ(emoji_shape_strings(shapes, &drawing), (std::vector<std::string>{"\u2B50", "\u2B50", "\u274C"}));
    EXPECT_EQ(emoji_shape_strings(shapes, &stroke), (std::vector<std::string>{"\u2B50", "\u2B50"}));
}

// Four segments give five points, because the first is repeated to close the outline. They start
// at the right, 10 + 5 = 15, and go on towards larger y.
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
    // Compared exactly, unlike the points above: even a rounding difference would leave the
    // outline open.
    EXPECT_EQ(p.front().x, p.back().x);
}

// The counts fit the sum of the radii, cut to a whole number and held between 24 and 200: 50 +
// 30.7 gives 80, while 10 + 13.9 is raised to 24. Radii that are negative or not a number must
// give the lower bound as well, never a huge count.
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
    // No opaque vertex in the marker's colour, so no part of it is drawn at full strength.
    EXPECT_EQ(count_color(p, IM_COL32(200, 100, 50, 255)), 0u);
    EXPECT_GT(count_color(p, IM_COL32(1, 2, 3, 255)), 0u);
}

// Each kind is painted together with an unfinished grey line. Vertices are added in painting
// order, so the last one shows what ended up on top.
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

// While new text is being typed, the existing shapes stay visible. Once the edit targets shape 0,
// that shape is left out, so that it does not show beneath the editor's own text.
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

// The blue occurs in no shape here, so finding it means that the box was drawn. With one shape,
// index 1 is out of range and must be ignored rather than read.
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
    // One draw command with the emoji's texture, hence one picture for one shape.
    EXPECT_EQ(std::count(p.textures.begin(), p.textures.end(), star), 1);

    // The preview is asked for every frame of the Emoji tool, drawn only while hovered.
    app.tool = Tool::Emoji;
    p = paint(gui, app);
    // Nothing is hovered yet, but the preview's texture is already cached, ready for the first
    // frame that needs it.
    ASSERT_EQ(app.emoji_textures.count(app.current_emoji), 1u);
    ImTextureID smile = app.emoji_textures.at(app.current_emoji).id();
    EXPECT_EQ(std::count(p.textures.begin(), p.textures.end(), smile), 0);
    p = paint(gui, app, ImVec2(900, 700)); // beyond the image: the clip cuts it, not the painter
    EXPECT_EQ(std::count(p.textures.begin(), p.textures.end(), smile), 1);
    // Four vertices are one rectangle: the preview is a single picture, white at alpha 150 so that
    // it is seen through.
    EXPECT_EQ(count_color(p, IM_COL32(255, 255, 255, 150)), 4u);

    // An emoji without a picture draws nothing and caches nothing.
    app.history.shapes = {shape(ShapeKind::Emoji, {{50, 50}}, {}, "\u2B50\uFE0F")};
    // With the Emoji tool still on, the preview would go on asking for its own texture and blur
    // the count.
    app.tool = Tool::Select;
    size_t cached = app.emoji_textures.size();
    p = paint(gui, app);
    EXPECT_EQ(app.emoji_textures.size(), cached);
    EXPECT_TRUE(p.vertices.empty());
}

// Asking twice for the same emoji within a frame must give one texture, not a second upload. A
// string without a picture gives no id and leaves no entry behind, so both the window and the
// cache end up with exactly one.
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
