/*
 * Checks the toolbar icons at two levels: the helpers that compute frames, curves and colours as
 * plain numbers, and the paint functions, judged by the vertices they leave in an ImGui draw list.
 * For the second kind painted_vertices runs a headless frame and returns the new vertex positions,
 * so that whole icons can be compared or held against the button's bounds without rendering
 * pixels. Coordinates follow ImGui: y grows downwards.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "editor/mod/toolbar_icons.hpp"
#include "platform/gui/headless.hpp"

namespace {

// Tolerance for coordinates that went through float arithmetic; checks on sines and cosines at
// larger scale pass a wider one.
constexpr float EPS = 1e-4f;

void expect_near(ImVec2 actual, ImVec2 expected, float eps = EPS) {
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
}

// Takes one 8-bit channel out of a packed colour. The shift comes from ImGui's IM_COL32 macros, so
// the tests don't depend on the channel order of the build.
uint8_t channel(ImU32 c, int shift) { return static_cast<uint8_t>((c >> shift) & 0xFF); }

// The vertex positions that one paint call adds to a draw list.
template <class Paint>
std::vector<ImVec2> painted_vertices(Paint paint) {
    std::vector<ImVec2> out;
    HeadlessGui gui;
    gui.frame([&](Gui&) {
        ImDrawList* list = ImGui::GetForegroundDrawList();
        // The list is shared, so vertices already in it are skipped by starting at its present
        // size.
        int before = list->VtxBuffer.Size;
        paint(*list);
        // Positions are copied out inside the frame, because the draw list belongs to ImGui and is
        // reused.
        for (int i = before; i < list->VtxBuffer.Size; ++i) out.push_back(list->VtxBuffer[i].pos);
    });
    return out;
}

bool less_point(ImVec2 a, ImVec2 b) {
    // x decides where it differs by more than 1e-3; otherwise y does.
    if (std::fabs(a.x - b.x) > 1e-3f) return a.x < b.x;
    return a.y < b.y;
}

} // namespace

TEST(ToolbarIcons, HalfSizeIsNineForAButtonOf32Points) {
    // The button spans 10 to 42 and 20 to 52, so its centre is (26, 36). Icon units are multiples
    // of h from there: 0.85 * 9 = 7.65.
    IconFrame f = icon_frame(ImVec2(10, 20), ImVec2(42, 52));
    expect_near(f.c, ImVec2(26, 36));
    EXPECT_FLOAT_EQ(f.h, 9.0f);
    // The Line icon's ends.
    expect_near(f.at(-0.85f, 0.85f), ImVec2(26 - 7.65f, 36 + 7.65f));
    expect_near(f.at(0.85f, -0.85f), ImVec2(26 + 7.65f, 36 - 7.65f));
}

TEST(ToolbarIcons, UndoArcRunsFromLeftOverTheTopToRight) {
    // Fifteen points make 14 equal steps over half a turn, so index 7 is the top. The ends at x
    // -0.7 and 0.8 put the centre at 0.05 with a horizontal radius of 0.75; the top is 0.65 above
    // the ends, at 0.2 - 0.65 = -0.45.
    std::array<ImVec2, 15> arc = undo_arrow_points(1.0f);
    expect_near(arc.front(), ImVec2(-0.7f, 0.2f));
    expect_near(arc[7], ImVec2(0.05f, -0.45f)); // a = 1.5 pi
    expect_near(arc.back(), ImVec2(0.8f, 0.2f));
    for (const ImVec2& p : arc) EXPECT_LE(p.y, 0.2f + EPS);
}

TEST(ToolbarIcons, RedoArcMirrorsUndoArc) {
    std::array<ImVec2, 15> undo = undo_arrow_points(1.0f);
    std::array<ImVec2, 15> redo = undo_arrow_points(-1.0f);
    // The argument -1 negates x and keeps the order of the points, so the redo arc runs from right
    // to left.
    for (size_t i = 0; i < undo.size(); ++i) expect_near(redo[i], ImVec2(-undo[i].x, undo[i].y));
    expect_near(redo.front(), ImVec2(0.7f, 0.2f));
}

TEST(ToolbarIcons, EllipseHas33PointsAndEndsWhereItStarts) {
    // 32 steps make the full turn and the 33rd point closes it, so index 8 is a quarter. The half
    // axes are 0.95 and 0.7 of the half size.
    std::array<ImVec2, 33> points = ellipse_icon_points(ImVec2(100, 50), 9.0f);
    EXPECT_EQ(points.size(), 33u);
    expect_near(points.front(), ImVec2(100 + 9 * 0.95f, 50));
    expect_near(points.back(), points.front(), 1e-3f);
    expect_near(points[8], ImVec2(100, 50 + 9 * 0.7f), 1e-3f); // a quarter turn: below the centre
}

TEST(ToolbarIcons, PenSquiggleHas17PointsAcrossTheIcon) {
    std::array<ImVec2, 17> points = pen_icon_points(ImVec2(0, 0), 9.0f);
    EXPECT_EQ(points.size(), 17u);
    expect_near(points.front(), ImVec2(-0.95f * 9, 0));
    expect_near(points.back(), ImVec2(0.95f * 9, 0), 1e-3f);
    // One and a half periods: the first crest at t = 1/6 lies between points 2 and 3.
    EXPECT_GT(points[2].y, 0.0f);
    // With 16 steps the curve crosses zero at t = 1/3, between points 5 and 6, so point 6 is
    // already on the other side.
    EXPECT_LT(points[6].y, 0.0f);
    for (size_t i = 1; i < points.size(); ++i) EXPECT_GT(points[i].x, points[i - 1].x);
}

TEST(ToolbarIcons, MarkerBandIsTheMarkerColourAt40PercentAlpha) {
    // Only alpha changes: 255 * 0.4 = 102.
    ImU32 band = marker_band_colour(IM_COL32(245, 205, 60, 255));
    EXPECT_EQ(channel(band, IM_COL32_R_SHIFT), 245);
    EXPECT_EQ(channel(band, IM_COL32_G_SHIFT), 205);
    EXPECT_EQ(channel(band, IM_COL32_B_SHIFT), 60);
    EXPECT_EQ(channel(band, IM_COL32_A_SHIFT), 102);
}

TEST(ToolbarIcons, DisabledColourKeepsTheHueAt60PercentAlpha) {
    struct Case {
        ImU32 colour;
        uint8_t r, g, b, a;
    };
    const Case cases[] = {
        {IM_COL32(128, 128, 128, 255), 128, 128, 128, 153},
        {IM_COL32(255, 255, 255, 100), 255, 255, 255, 60},
        {IM_COL32(0, 0, 0, 0), 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The colour channels come back unscaled and alpha is multiplied: 255 * 0.6 = 153 and 100
        // * 0.6 = 60. Fully transparent input stays zero.
        ImU32 out = scale_premultiplied(c.colour, 0.6f);
        EXPECT_EQ(channel(out, IM_COL32_R_SHIFT), c.r);
        EXPECT_EQ(channel(out, IM_COL32_G_SHIFT), c.g);
        EXPECT_EQ(channel(out, IM_COL32_B_SHIFT), c.b);
        EXPECT_EQ(channel(out, IM_COL32_A_SHIFT), c.a);
    }
}

TEST(ToolbarIcons, ToolColoursOfTheSixColouredTools) {
    EXPECT_EQ(tool_icon_colour(Tool::Pen), (Rgb{245, 150, 60}));
    EXPECT_EQ(tool_icon_colour(Tool::Marker), (Rgb{245, 205, 60}));
    // No value here means that the tool has no colour of its own.
    EXPECT_FALSE(tool_icon_colour(Tool::Select));
    EXPECT_FALSE(tool_icon_colour(Tool::Text));
    EXPECT_FALSE(tool_icon_colour(Tool::Emoji));
}

TEST(ToolbarIcons, RedoIconIsTheMirrorOfTheUndoIcon) {
    const ImVec2 min(100, 10), max(132, 42);
    // Middle of the button, (100 + 132) / 2. Mirroring about it is 2 * cx - x, which takes 100 to
    // 132.
    const float cx = 116;
    auto undo = painted_vertices([&](ImDrawList& l) { paint_action_icon(l, ActionIcon::Undo, min, max, IM_COL32_WHITE); });
    auto redo = painted_vertices([&](ImDrawList& l) { paint_action_icon(l, ActionIcon::Redo, min, max, IM_COL32_WHITE); });
    ASSERT_FALSE(undo.empty());
    ASSERT_EQ(undo.size(), redo.size());
    for (ImVec2& p : undo) p.x = 2 * cx - p.x;
    // Mirrored shapes may emit their vertices in another order, so both sets are sorted before
    // they are compared pair by pair.
    std::sort(undo.begin(), undo.end(), less_point);
    std::sort(redo.begin(), redo.end(), less_point);
    for (size_t i = 0; i < undo.size(); ++i) expect_near(redo[i], undo[i], 2e-3f);
}

TEST(ToolbarIcons, EveryIconStaysNearItsButton) {
    const ImVec2 min(0, 0), max(32, 32);
    std::vector<std::vector<ImVec2>> icons;
    for (Tool t : {Tool::Select, Tool::Pen, Tool::Line, Tool::Arrow, Tool::Rect, Tool::Ellipse, Tool::Marker, Tool::Text}) {
        icons.push_back(painted_vertices([&](ImDrawList& l) { paint_tool_icon(l, t, min, max, IM_COL32_WHITE); }));
    }
    // The action icons are taken by number, 0 to 6; an icon added after them needs a higher limit
    // here.
    for (uint8_t k = 0; k < 7; ++k) {
        icons.push_back(painted_vertices(
            [&](ImDrawList& l) { paint_action_icon(l, static_cast<ActionIcon>(k), min, max, IM_COL32_WHITE); }));
    }
    for (const auto& vertices : icons) {
        // An icon that paints nothing would otherwise pass the bounds checks below.
        ASSERT_FALSE(vertices.empty());
        for (const ImVec2& p : vertices) {
            // The Save as plus reaches to unit 1.08 (25.7 points) plus its stroke.
            EXPECT_GE(p.x, 0.0f);
            EXPECT_LE(p.x, 32.0f);
            EXPECT_GE(p.y, 0.0f);
            EXPECT_LE(p.y, 32.0f);
        }
    }
}

TEST(ToolbarIcons, NoIconForTheEmojiTool) {
    auto vertices = painted_vertices(
        [&](ImDrawList& l) { paint_tool_icon(l, Tool::Emoji, ImVec2(0, 0), ImVec2(32, 32), IM_COL32_WHITE); });
    EXPECT_TRUE(vertices.empty());
}
