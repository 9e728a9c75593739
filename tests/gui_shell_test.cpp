/*
 * Tests the GUI shell in two ways: through HeadlessGui, where input is queued and frames are
 * stepped by hand, and through run_window in a real window on a private X server. The headless
 * pointer tests first run open_area(), then queue input, collect one Response per frame with
 * area_responses() and add them up with tally(). In the real-window tests run_window holds the
 * test's thread until a Close command arrives. Most of them start a helper thread in the app
 * factory, which acts through a GuiRemote, sends Close, and is joined before its results are read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <sys/wait.h>

#include <imgui.h>

#include "editor/shapes/font.hpp"
#include "platform/gui/gui.hpp"
#include "platform/gui/headless.hpp"
#include "platform/gui/pixels_per_point.hpp"
#include "platform/image_codec.hpp"

// Last: Xlib's macros would clash with the headers above.
#include "x_server.hpp"

namespace {

// A window over the whole screen, as the editor's central panel is.
template <class F>
void in_full_window(Gui& g, F&& body) {
    // Position and size apply to the next Begin, so they must come before it. NoMove keeps a drag
    // from carrying the window along with the pointer, and NoSavedSettings keeps its place out of
    // ImGui's settings file.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(g.screen_size());
    ImGui::Begin("root", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    body();
    ImGui::End();
}

// Every response of the full-screen area over the frames until input is used up.
std::vector<Response> area_responses(HeadlessGui& gui) {
    std::vector<Response> out;

    // One response is stored per frame, so the size of the result also tells how many frames the
    // queued input was spread over.
    gui.frames_until_idle([&](Gui& g) {
        in_full_window(g, [&] { out.push_back(g.interact("area", ImVec2(0, 0), g.screen_size())); });
    });
    return out;
}

// Counts frames, not gestures: a drag lasting three frames gives dragged = 3. Fields left out of
// an expected value stay zero.
struct PointerTally {
    int clicked = 0, double_clicked = 0, drag_started = 0, dragged = 0, drag_stopped = 0;
    ImVec2 delta{0, 0};
};

// ImGui hovers only windows that existed in the frame before, as the editor's do.
void open_area(HeadlessGui& gui) {
    // Uses the same window and area names as area_responses(), so later frames meet a window that
    // ImGui already knows. Call it before queueing input, or this frame would use some of it up.
    gui.frame([&](Gui& g) { in_full_window(g, [&] { g.interact("area", ImVec2(0, 0), g.screen_size()); }); });
}

PointerTally tally(const std::vector<Response>& responses) {
    PointerTally t;
    // The flags are bools and add 0 or 1 each. The deltas of the single frames sum to the whole
    // distance dragged.
    for (const Response& r : responses) {
        t.clicked += r.clicked;
        t.double_clicked += r.double_clicked;
        t.drag_started += r.drag_started;
        t.dragged += r.dragged;
        t.drag_stopped += r.drag_stopped;
        t.delta.x += r.drag_delta.x;
        t.delta.y += r.drag_delta.y;
    }
    return t;
}

// A file that cannot be opened gives an empty vector, so the failure shows where the bytes are
// used.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(GuiShell, PressAndReleaseInOneFrameArriveOverTwoFrames) {
    using P = std::pair<bool, bool>;
    HeadlessGui mouse_gui;
    // All three events are queued before any frame runs. ImGui looks at a button's state once per
    // frame, so a press and release handed over together would cancel out; the shell has to hold
    // the release back for the second frame. The third frame checks that neither is reported
    // again.
    mouse_gui.mouse_move(10, 10);
    mouse_gui.mouse_down();
    mouse_gui.mouse_up();
    std::vector<P> mouse;
    for (int i = 0; i < 3; ++i) {
        mouse_gui.frame([&](Gui&) { mouse.emplace_back(ImGui::IsMouseClicked(0), ImGui::IsMouseReleased(0)); });
    }
    EXPECT_EQ(mouse, (std::vector<P>{{true, false}, {false, true}, {false, false}}));

    HeadlessGui key_gui;
    key_gui.key_press(Key::Enter);
    std::vector<P> keys;
    for (int i = 0; i < 3; ++i) {
        key_gui.frame([&](Gui&) {
            // ImGui's key queries take the backend's own key index, which this call looks up.
            // Passing false to IsKeyPressed leaves ImGui's key repeat out of the result.
            int enter = ImGui::GetKeyIndex(ImGuiKey_Enter);
            keys.emplace_back(ImGui::IsKeyPressed(enter, false), ImGui::IsKeyReleased(enter));
        });
    }
    EXPECT_EQ(keys, (std::vector<P>{{true, false}, {false, true}, {false, false}}));
}

TEST(GuiShell, PressOriginIsWhereTheButtonWentDown) {
    HeadlessGui gui;
    open_area(gui);
    gui.mouse_move(10, 10);
    gui.mouse_down();
    gui.mouse_move(40, 40);
    gui.mouse_move(60, 70);
    std::vector<Response> r = area_responses(gui);
    // The press takes the first frame and both later moves share the second. The second response
    // therefore shows the last position, (60, 70), while the press origin stays at (10, 10).
    ASSERT_EQ(r.size(), 2u);
    ASSERT_TRUE(r[0].press_origin && r[1].press_origin);
    EXPECT_EQ(r[0].press_origin->x, 10);
    EXPECT_EQ(r[1].press_origin->x, 10);
    EXPECT_EQ(r[1].press_origin->y, 10);
    EXPECT_EQ(r[1].interact_pos->x, 60);
    EXPECT_EQ(r[1].interact_pos->y, 70);
    EXPECT_TRUE(r[1].drag_started);
    // The Gui can still be asked between frames, as the button has not been released.
    ASSERT_TRUE(gui.gui().press_origin());
    EXPECT_EQ(gui.gui().press_origin()->y, 10);
}

TEST(GuiShell, ClickOrDrag) {
    struct Case {
        const char* name;
        std::vector<ImVec2> moves; // after the press at (100, 100)
        double hold;               // seconds between press and release
        PointerTally expected;
    };
    // The wobble goes no further than 4 from the press and stays a click with no drag delta at
    // all. The first move of the next case is 10 away and starts a drag; its deltas (10, 0) and
    // (5, 5) add up to (15, 5). Holding for one second turns a press into a drag even with no
    // movement.
    const Case cases[] = {
        {"still click", {}, 0.0, {.clicked = 1}},
        {"small wobble is a click", {{103, 102}, {100, 104}}, 0.1, {.clicked = 1}},
        {"move beyond the threshold drags", {{110, 100}, {115, 105}}, 0.0,
         {.drag_started = 1, .dragged = 3, .drag_stopped = 1, .delta = {15, 5}}},
        {"long press drags without moving", {}, 1.0, {.drag_started = 1, .dragged = 1, .drag_stopped = 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessGui gui;
        open_area(gui);
        gui.mouse_move(100, 100);
        gui.mouse_down();
        // Runs the press in frames of its own and drops their responses, so the tally starts after
        // the button went down.
        area_responses(gui);
        std::vector<Response> all;
        for (ImVec2 m : c.moves) {
            gui.mouse_move(m.x, m.y);
            for (const Response& r : area_responses(gui)) all.push_back(r);
        }
        // The wait comes after the moves and before the release, so the press has its full age
        // while the button is still held.
        gui.advance_time(c.hold);
        for (const Response& r : area_responses(gui)) all.push_back(r);
        gui.mouse_up();
        for (const Response& r : area_responses(gui)) all.push_back(r);
        PointerTally t = tally(all);
        EXPECT_EQ(t.clicked, c.expected.clicked);
        EXPECT_EQ(t.drag_started, c.expected.drag_started);
        EXPECT_EQ(t.dragged, c.expected.dragged);
        EXPECT_EQ(t.drag_stopped, c.expected.drag_stopped);
        EXPECT_FLOAT_EQ(t.delta.x, c.expected.delta.x);
        EXPECT_FLOAT_EQ(t.delta.y, c.expected.delta.y);
    }
}

TEST(GuiShell, AFlickReleasedWithItsMotionIsADrag) {
    HeadlessGui gui;
    open_area(gui);
    gui.mouse_move(10, 10);
    gui.mouse_down();
    gui.mouse_move(90, 40);
    gui.mouse_up();
    std::vector<Response> r = area_responses(gui);
    // Unlike a press and its release, a motion and a release may share a frame. One response then
    // carries both drag_started and drag_stopped, so code using it must handle the start before
    // the stop.
    ASSERT_EQ(r.size(), 2u); // the press, then the motion with the release
    PointerTally t = tally(r);
    EXPECT_EQ(t.clicked, 0);
    EXPECT_EQ(t.drag_started, 1);
    EXPECT_EQ(t.drag_stopped, 1);
    EXPECT_TRUE(r[1].drag_started && r[1].drag_stopped);
    EXPECT_EQ(r[1].press_origin->x, 10);
    EXPECT_EQ(r[1].interact_pos->x, 90);
}

TEST(GuiShell, DoubleClickNeedsTwoQuickClicksInOnePlace) {
    struct Case {
        const char* name;
        double gap;
        ImVec2 second;
        int double_clicks;
    };
    // Each failing case breaks one condition: a gap of 0.5 seconds in the same place, or 30 points
    // of distance after the quick gap.
    const Case cases[] = {
        {"quick", 0.1, {50, 50}, 1},
        {"too slow", 0.5, {50, 50}, 0},
        {"too far apart", 0.1, {80, 50}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessGui gui;
        open_area(gui);
        gui.mouse_move(50, 50);
        gui.mouse_down();
        gui.mouse_up();
        // The first click's frames are used up before time moves on, so the gap lies between the
        // two clicks and not inside one.
        PointerTally first = tally(area_responses(gui));
        gui.advance_time(c.gap);
        gui.mouse_move(c.second.x, c.second.y);
        gui.mouse_down();
        gui.mouse_up();
        PointerTally second = tally(area_responses(gui));
        EXPECT_EQ(first.clicked, 1);
        EXPECT_EQ(first.double_clicked, 0);
        // The second click is reported as a click as well as a double click, so code acting on
        // both sees both.
        EXPECT_EQ(second.clicked, 1);
        EXPECT_EQ(second.double_clicked, c.double_clicks);
    }
}

TEST(GuiShell, TakenEnterNeverReachesTheTextField) {
    struct Case {
        const char* name;
        Modifiers mods;
        bool take;
        std::string expected;
    };
    // The text field would add a line feed for the press and another for ImGui's repeat of the
    // held key, hence two in "ab\n\n". A taken press must stop both.
    const Case cases[] = {
        {"taken", {}, true, "ab"},
        // The held key repeats once in the frame after the long wait.
        {"not taken", {}, false, "ab\n\n"},
        {"shift is left to the field", MOD_SHIFT, true, "ab\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessGui gui;
        char buffer[64] = "";
        size_t taken = 0;
        bool first = true;
        auto frame = [&](Gui& g) {
            in_full_window(g, [&] {
                if (c.take) {
                    // Must run before the text field in the same frame, because the field reads
                    // the keys when it is called. The condition leaves Enter with Shift alone.
                    taken += g.take_key_presses(Key::Enter, [](const PressedKey& k) { return !k.mods.shift; });
                }
                // Gives focus to the next widget, so it stands right before the field, and in the
                // first frame alone. The two frames run before typing let the focus take effect.
                if (first) ImGui::SetKeyboardFocusHere();
                first = false;
                ImGui::InputTextMultiline("##text", buffer, sizeof buffer);
            });
        };
        gui.frame(frame);
        gui.frame(frame);
        gui.type_text("ab");
        // Shift goes down before Enter, so the field and the condition both see it held.
        if (c.mods.shift) gui.key_down(Key::LeftShift, MOD_SHIFT);
        gui.key_down(Key::Enter, c.mods);
        gui.frames_until_idle(frame);
        // Held long enough for ImGui's own key repeat.
        gui.advance_time(1.0);
        gui.frame(frame);
        gui.key_up(Key::Enter, c.mods);
        gui.frames_until_idle(frame);
        EXPECT_EQ(std::string(buffer), c.expected);
        if (c.take && !c.mods.shift) {
            // The repeat after the wait comes from ImGui's timer and is no key press of the shell,
            // so the count stays at one.
            EXPECT_EQ(taken, 1u);
        }
    }
}

TEST(GuiShell, TakenPressesLeaveTheQueries) {
    HeadlessGui gui;
    gui.key_down(Key::Enter);
    gui.key_repeat(Key::Enter, MOD_CTRL);
    gui.frame([](Gui& g) {
        // Two presses wait in this frame, a plain one and a repeat with Ctrl. Taking the plain one
        // leaves the other in key_presses(), yet key_down() already reports the key as up: taking
        // any press also hides the held state.
        EXPECT_EQ(g.take_key_presses(Key::Enter, [](const PressedKey& k) { return !k.mods.ctrl; }), 1u);
        ASSERT_EQ(g.key_presses(Key::Enter).size(), 1u);
        EXPECT_TRUE(g.key_presses(Key::Enter)[0].repeat);
        EXPECT_FALSE(g.key_down(Key::Enter));
    });
}

TEST(GuiShell, KeyPressesCarryModifiersAndRepeats) {
    HeadlessGui gui;
    gui.key_down(Key::LeftCtrl);
    gui.key_down(Key::Z, MOD_CTRL);
    gui.key_repeat(Key::Z, MOD_CTRL);
    gui.key_repeat(Key::Z, MOD_CTRL);
    gui.key_up(Key::Z, MOD_CTRL);
    gui.key_down(Key::LeftShift, MOD_CTRL);
    gui.key_down(Key::Y, MOD_CTRL_SHIFT);
    std::vector<std::vector<PressedKey>> z, y;
    std::vector<Modifiers> mods;
    gui.frames_until_idle([&](Gui& g) {
        z.push_back(g.key_presses(Key::Z));
        y.push_back(g.key_presses(Key::Y));
        mods.push_back(g.modifiers());
    });
    // Z's press and its two repeats share the first frame. Its release has to wait for the second,
    // and the Shift and Y events queued behind it wait too, which keeps the order of input.
    ASSERT_EQ(z.size(), 2u);
    ASSERT_EQ(z[0].size(), 3u);
    EXPECT_FALSE(z[0][0].repeat);
    EXPECT_TRUE(z[0][1].repeat);
    EXPECT_TRUE(z[0][2].repeat);
    // Each press keeps the modifiers it was sent with, while modifiers() gives the state for the
    // whole frame.
    for (const PressedKey& k : z[0]) EXPECT_EQ(k.mods, MOD_CTRL);
    EXPECT_TRUE(z[1].empty());
    ASSERT_EQ(y[1].size(), 1u);
    EXPECT_EQ(y[1][0].mods, MOD_CTRL_SHIFT);
    EXPECT_EQ(mods[0], MOD_CTRL);
    EXPECT_EQ(mods[1], MOD_CTRL_SHIFT);
}

TEST(GuiShell, WindowCommandsAreRecordedInOrder) {
    HeadlessOptions options;
    options.width = 2560;
    options.height = 1440;
    options.pixels_per_point = 1.5f;
    HeadlessGui gui(options);
    const std::vector<WindowCommand> sent = {
        {WindowCommandKind::LeaveFullScreen}, {WindowCommandKind::DecorationsOn}, {WindowCommandKind::LevelNormal},
        {WindowCommandKind::InnerSize, 640, 330}, {WindowCommandKind::OuterPosition, 100, 140},
    };
    gui.frame([&](Gui& g) {
        EXPECT_EQ(g.pixels_per_point(), 1.5f);
        for (const WindowCommand& c : sent) g.send(c);
    });
    std::shared_ptr<GuiRemote> remote = gui.gui().remote();
    // The thread holds its own shared_ptr to the remote, so the remote lives as long as the thread
    // needs it. The join below must come before commands() is read, so that both of its commands
    // are in the list.
    std::thread watcher([remote] {
        remote->send({WindowCommandKind::Restore});
        remote->send({WindowCommandKind::Focus});
        remote->request_repaint();
    });
    watcher.join();
    std::vector<WindowCommand> expected = sent;
    expected.push_back({WindowCommandKind::Restore});
    expected.push_back({WindowCommandKind::Focus});
    EXPECT_EQ(gui.commands(), expected);
    EXPECT_EQ(gui.repaint_requests(), 1u);
    EXPECT_FALSE(gui.close_requested());
    // InnerSize is in points: the window asked for as 640 wide reports 640 in the next frame, not
    // 960, although there are 1.5 pixels to a point.
    gui.frame([](Gui& g) { EXPECT_EQ(g.screen_size().x, 640); });
}

TEST(GuiShell, TexturesAreCountedAndFreedOnDrop) {
    HeadlessGui gui;
    RgbaImage image{2, 2, std::vector<uint8_t>(16, 255)};
    // Declared after the HeadlessGui, so the textures are destroyed before it.
    std::optional<Texture> shot;
    Texture emoji;
    gui.frame([&](Gui& g) {
        shot = g.load_texture("shot", image);
        emoji = g.load_texture("emoji-x", image);
    });
    EXPECT_EQ(gui.live_textures(), 2u);
    EXPECT_NE(shot->id(), emoji.id());
    EXPECT_EQ(shot->width(), 2u);
    // Moving hands the texture over: the count stays at two, and the emptied emoji must not free
    // it again.
    Texture moved = std::move(emoji);
    EXPECT_EQ(gui.live_textures(), 2u);
    shot.reset();
    EXPECT_EQ(gui.texture_names(), std::vector<std::string>{"emoji-x"});
    // Assigning an empty Texture frees the one held before, without waiting for the end of the
    // scope.
    moved = Texture();
    EXPECT_EQ(gui.live_textures(), 0u);
}

TEST(GuiShell, FontSizesAreBakedBetweenFrames) {
    std::vector<uint8_t> hack = read_file(std::string(LUMENKITE_SOURCE_DIR) + "/assets/Hack-Regular.ttf");
    HeadlessOptions options;
    options.pixels_per_point = 1.5f;
    options.monospace_font = hack;
    HeadlessGui gui(options);
    std::vector<float> sizes;
    for (int i = 0; i < 2; ++i) {
        gui.frame([&](Gui& g) {
            sizes.push_back(g.font(FontKind::Monospace, 40)->FontSize);
            sizes.push_back(g.font(FontKind::Proportional, 14)->FontSize);
        });
    }
    // 40 points is not baked up front: the nearest stands in for one frame.
    EXPECT_EQ(sizes, (std::vector<float>{20, 21, 60, 21}));
}

TEST(GuiShell, ProportionalFaceIsTheDesktopsSans) {
    HeadlessOptions options;
    options.desktop_fonts = true;
    HeadlessGui gui(options);
    gui.frame([](Gui& g) {
        // A real TrueType face, not ImGui's small built-in bitmap font.
        EXPECT_GT(g.font(FontKind::Proportional, 14)->ConfigData->FontDataSize, 100000);
    });
}

TEST(GuiShell, CursorFollowsTheFrame) {
    HeadlessGui gui;
    gui.frame([](Gui& g) { g.set_cursor(PointerShape::Crosshair); });
    EXPECT_EQ(gui.cursor(), PointerShape::Crosshair);
    // The shape lasts for one frame. A frame that sets none returns to Default, so an app has to
    // set its cursor each time.
    gui.frame([](Gui&) {});
    EXPECT_EQ(gui.cursor(), PointerShape::Default);
}

TEST(GuiShell, PixelsPerPointFromXftDpi) {
    struct Case {
        const char* resources;
        float expected;
    };
    // The scale is the DPI divided by 96: 144 gives 1.5 and 192 gives 2. Missing resources, a zero
    // and text that is no number fall back to 1.
    const Case cases[] = {
        {nullptr, 1.0f},
        {"", 1.0f},
        {"Xft.dpi:\t144\n", 1.5f},
        {"Xft.antialias:\t1\nXft.dpi:\t192\n", 2.0f},
        {"Xft.dpi:\t0\n", 1.0f},
        {"Xft.dpi:\tlots\n", 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resources ? c.resources : "(null)");
        EXPECT_FLOAT_EQ(pixels_per_point_from_resources(c.resources), c.expected);
    }
}

TEST(GuiShell, PremultipliedColoursBecomeStraight) {
    struct Case {
        uint8_t r, g, b, a;
        ImU32 expected;
    };
    // Each channel is multiplied by 255 / alpha: 92 * 255 / 102 = 230 and 20 * 255 / 102 = 50.
    // Alpha 0 has no such quotient and must give zeros instead of a division by zero.
    const Case cases[] = {
        {150, 150, 150, 150, IM_COL32(255, 255, 255, 150)}, // the emoji preview's tint
        {92, 20, 20, 102, IM_COL32(230, 50, 50, 102)},      // the marker over (230, 50, 50)
        {0, 0, 0, 0, IM_COL32(0, 0, 0, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(straight_from_premultiplied(c.r, c.g, c.b, c.a), c.expected);
}

// The real window under a private Xvfb.
class GuiShellXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        // Now and then a server loses the race for a display number; try again.
        bool started = false;
        for (int attempt = 0; attempt < 3 && !started; ++attempt) started = server_.start("640x480x24");
        ASSERT_TRUE(started) << "Xvfb did not start";
    }
    // GoogleTest calls this after a failed SetUp too, so stop() is also reached when no server has
    // started.
    void TearDown() override { server_.stop(); }
    XServer server_;
};

namespace {

class SolidApp : public GuiApp {
public:
    explicit SolidApp(std::atomic<int>& frames) : frames_(frames) {}
    void update(Gui& g) override {
        ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), g.screen_size(), IM_COL32(255, 0, 0, 255));
        // Loaded in the first update, where a Gui is at hand, and kept for later frames. Its
        // single blue pixel is stretched over 20 by 20 points.
        if (!texture_) texture_ = g.load_texture("shot", RgbaImage{1, 1, {0, 0, 255, 255}});
        ImGui::GetBackgroundDrawList()->AddImage(texture_.id(), ImVec2(0, 0), ImVec2(20, 20));
        // Counted at the end of update(), before the frame can have reached the screen. The
        // counter is atomic because the checker thread reads it.
        ++frames_;
    }

private:
    std::atomic<int>& frames_;
    Texture texture_;
};

} // namespace

TEST_F(GuiShellXvfb, WindowShowsItsFrameAndClosesOnCommand) {
    std::atomic<int> frames{0};
    // The process number in the name keeps test processes running at the same time from writing to
    // the same picture.
    std::string shot = testing::TempDir() + "gui_shell_" + std::to_string(getpid()) + ".png";
    std::thread checker;
    WindowOptions options;
    options.title = "Lumenkite test";
    options.app_id = "lumenkite-test";
    options.inner_size = ImVec2(200, 100);
    options.outer_position = ImVec2(30, 40);
    options.decorated = false;
    options.always_on_top = true;
    Result<void> result = run_window(options, [&](Gui& g) -> std::unique_ptr<GuiApp> {
        std::shared_ptr<GuiRemote> remote = g.remote();
        // The remote and the path are copied into the thread, while frames is shared by reference.
        // The counter outlives the thread because the join comes before the test returns.
        checker = std::thread([&frames, remote, shot] {
            // Frames come only on demand; a few are asked for so that one has
            // surely reached the screen.
            for (int i = 0; i < 500 && frames < 4; ++i) {
                remote->request_repaint();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // The tool takes the display from the environment and saves the whole screen, so
            // pixels outside the window can be checked as well.
            std::string command = "import -window root " + shot;
            EXPECT_EQ(std::system(command.c_str()), 0);
            // Without input or a repaint request the window draws nothing more.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            int settled = frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(frames, settled);
            // This is what lets run_window return; without it the test would hang.
            remote->send({WindowCommandKind::Close});
        });
        return std::make_unique<SolidApp>(frames);
    });
    // The factory may not have run if the window failed to open, and then there is no thread to
    // join. The join stands before the assertions because leaving the test with a running
    // std::thread would end the process.
    if (checker.joinable()) checker.join();
    ASSERT_TRUE(result) << result.error().message;
    Result<RgbaImage> image = decode_image(read_file(shot));
    std::remove(shot.c_str());
    ASSERT_TRUE(image);
    auto pixel = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = &image->pixels[(y * image->width + x) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // The window covers x from 30 to 229 and y from 40 to 139 on the screen. (40, 50) is thus 10
    // points into it, within the 20-point texture, and x = 250 is past its right edge.
    EXPECT_EQ(pixel(130, 90), (std::vector<int>{255, 0, 0}));  // inside the window
    EXPECT_EQ(pixel(40, 50), (std::vector<int>{0, 0, 255}));   // the texture
    EXPECT_NE(pixel(250, 90), (std::vector<int>{255, 0, 0})); // right of it
}

namespace {

// What the real window saw of xdotool's input.
struct SeenInput {
    // Guards the fields while the window runs: update() writes them and the driver thread polls
    // the text. After the join the test reads them without it.
    std::mutex mutex;
    float pixels_per_point = 0;
    ImVec2 screen{0, 0};
    int clicks = 0, drags_stopped = 0;
    std::vector<ImVec2> press_origins;
    std::vector<PressedKey> z_presses;
    std::string text;
};

class RecordingApp : public GuiApp {
public:
    RecordingApp(SeenInput& seen, std::atomic<int>& frames) : seen_(seen), frames_(frames) {}
    void update(Gui& g) override {
        std::lock_guard lock(seen_.mutex);
        seen_.pixels_per_point = g.pixels_per_point();
        seen_.screen = g.screen_size();
        in_full_window(g, [&] {
            Response r = g.interact("area", ImVec2(0, 0), g.screen_size());
            seen_.clicks += r.clicked;
            seen_.drags_stopped += r.drag_stopped;
            // Adds one origin per gesture: a click when it completes, a drag when it starts.
            if (r.drag_started || r.clicked) seen_.press_origins.push_back(*r.press_origin);
        });
        for (const PressedKey& k : g.key_presses(Key::Z)) seen_.z_presses.push_back(k);
        // Typed characters may be spread over several frames, so the text is gathered piece by
        // piece.
        seen_.text += g.text_input();
        ++frames_;
    }

private:
    SeenInput& seen_;
    std::atomic<int>& frames_;
};

} // namespace

TEST_F(GuiShellXvfb, RealInputReachesTheFrameInPoints) {
    struct Case {
        const char* resources; // merged into the X resource database first
        float pixels_per_point;
    };
    // The case without a setting has to come first, because a merged resource stays in the server
    // for the next case.
    const Case cases[] = {{nullptr, 1.0f}, {"Xft.dpi: 144", 1.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resources ? c.resources : "no Xft.dpi");
        if (c.resources) {
            std::string merge = std::string("echo '") + c.resources + "' | xrdb -merge";
            ASSERT_EQ(std::system(merge.c_str()), 0);
        }
        EXPECT_FLOAT_EQ(system_pixels_per_point(), c.pixels_per_point);
        const float p = c.pixels_per_point;
        // xdotool works in pixels while the frame reports points, so each coordinate is scaled on
        // the way out: 20 points at 1.5 are 30 pixels.
        auto px = [p](float points) { return std::to_string(static_cast<int>(points * p)); };
        SeenInput seen;
        std::atomic<int> frames{0};
        std::thread driver;
        WindowOptions options;
        options.title = "input";
        options.inner_size = ImVec2(300, 200);
        options.outer_position = ImVec2(0, 0);
        options.decorated = false;
        Result<void> result = run_window(options, [&](Gui& g) -> std::unique_ptr<GuiApp> {
            std::shared_ptr<GuiRemote> remote = g.remote();
            driver = std::thread([&, remote] {
                // Waits up to three seconds for two frames, since ImGui hovers just those windows
                // that existed in the frame before.
                for (int i = 0; i < 300 && frames < 2; ++i) {
                    remote->request_repaint();
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                // Clicks at (20, 30), drags from (40, 60) to (100, 80), then presses Ctrl+Z and
                // types. The typing comes last, so once "hi" has arrived the input before it has
                // been handled too.
                std::string commands = "xdotool mousemove " + px(20) + " " + px(30) + " click 1 mousemove " + px(40) +
                                       " " + px(60) + " mousedown 1 mousemove " + px(100) + " " + px(80) +
                                       " mouseup 1 key ctrl+z type hi";
                EXPECT_EQ(std::system(commands.c_str()), 0);
                for (int i = 0; i < 300; ++i) {
                    {
                        // The inner block releases the lock before the sleep; holding it longer
                        // would stall update() and delay the very text being waited for.
                        std::lock_guard lock(seen.mutex);
                        if (seen.text == "hi") break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                // Sent even when the text has not come in time, so the test fails on its checks
                // instead of hanging.
                remote->send({WindowCommandKind::Close});
            });
            return std::make_unique<RecordingApp>(seen, frames);
        });
        if (driver.joinable()) driver.join();
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_FLOAT_EQ(seen.pixels_per_point, p);
        EXPECT_NEAR(seen.screen.x, 300, 1);
        EXPECT_NEAR(seen.screen.y, 200, 1);
        EXPECT_EQ(seen.clicks, 1);
        EXPECT_EQ(seen.drags_stopped, 1);
        ASSERT_EQ(seen.press_origins.size(), 2u);
        EXPECT_NEAR(seen.press_origins[0].x, 20, 1);
        EXPECT_NEAR(seen.press_origins[0].y, 30, 1);
        EXPECT_NEAR(seen.press_origins[1].x, 40, 1);
        EXPECT_NEAR(seen.press_origins[1].y, 60, 1);
        ASSERT_EQ(seen.z_presses.size(), 1u);
        EXPECT_EQ(seen.z_presses[0].mods, MOD_CTRL);
        // The exact match also shows that Ctrl+Z produced no text.
        EXPECT_EQ(seen.text, "hi");
    }
}

namespace {

std::string command_output(const std::string& command) {
    std::string out;
    // A command that cannot be started gives an empty string, which callers read as "not found
    // yet". Lines longer than the buffer arrive in pieces and are joined again.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, pipe)) out += buf;
        pclose(pipe);
    }
    return out;
}

bool wait_until(const std::function<bool()>& condition) {
    // Tries at once and then every 20 milliseconds, about three seconds in all plus the time the
    // condition itself takes.
    for (int i = 0; i < 150; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class IdleApp : public GuiApp {
public:
    void update(Gui&) override {}
};

} // namespace

// The New-screenshot watcher's round trip, from another thread, under a
// window manager: minimise, then restore and focus.
TEST_F(GuiShellXvfb, MinimiseAndRestoreFromAnotherThread) {
    pid_t wm = fork();
    if (wm == 0) {
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        // Reached when openbox cannot be started. _exit leaves without running the exit handlers
        // and flushing the output buffers that the child copied from the test process.
        _exit(127);
    }
    // A window manager puts this property on the root window once it is running. Opening the
    // window earlier could leave it unmanaged, with nothing to act on the minimise request.
    ASSERT_TRUE(wait_until([] {
        return command_output("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
    }));
    // Finds the window by the title set below. Before the window exists the output is empty, so
    // the searches for a map state fail and wait_until() tries again.
    auto map_state = [] { return command_output("xwininfo -name watched 2>/dev/null"); };
    // Plain bools are enough: the watcher writes them and the test reads them after the join.
    bool minimised = false, restored = false;
    std::thread watcher;
    WindowOptions options;
    options.title = "watched";
    options.inner_size = ImVec2(300, 200);
    Result<void> result = run_window(options, [&](Gui& g) -> std::unique_ptr<GuiApp> {
        std::shared_ptr<GuiRemote> remote = g.remote();
        watcher = std::thread([&, remote] {
            // Minimising starts after the window is seen on screen, so that IsUnMapped later means
            // it was hidden and not that it had yet to appear.
            if (wait_until([&] { return map_state().find("IsViewable") != std::string::npos; })) {
                remote->send({WindowCommandKind::Minimise});
                minimised = wait_until([&] { return map_state().find("IsUnMapped") != std::string::npos; });
                remote->send({WindowCommandKind::Restore});
                remote->send({WindowCommandKind::Focus});
                remote->request_repaint();
                restored = wait_until([&] { return map_state().find("IsViewable") != std::string::npos; });
            }
            // Stands outside the condition so that run_window returns even if the window was never
            // seen.
            remote->send({WindowCommandKind::Close});
        });
        return std::make_unique<IdleApp>();
    });
    if (watcher.joinable()) watcher.join();
    kill(wm, SIGTERM);
    // Collects the ended window manager so that it does not stay behind as a zombie. Both calls
    // come before the assertion, which would otherwise skip them.
    waitpid(wm, nullptr, 0);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(minimised);
    EXPECT_TRUE(restored);
}

TEST_F(GuiShellXvfb, StartUpPreparedForAnotherFaceStillGivesTheWindowsFace) {
    // Prepared with the toolkit's own face, run with Hack. ImGui sizes a face
    // by ascent minus descent: Hack's M is 1233 / 2384 of 13 pixels wide, the
    // built-in face's 7.
    prepare_window_system({});
    WindowOptions options;
    options.inner_size = ImVec2(200, 100);
    options.monospace_font = builtin_font_data();
    float width = 0;
    Result<void> result = run_window(options, [&](Gui& g) -> std::unique_ptr<GuiApp> {
        // Measured in the factory, before the first frame, so the right face must already be
        // loaded by then. FLT_MAX and 0 turn off the width limit and wrapping.
        width = g.font(FontKind::Monospace, 13)->CalcTextSizeA(13, FLT_MAX, 0, "MMMMMMMMMM").x;
        g.send({WindowCommandKind::Close});
        return std::make_unique<IdleApp>();
    });
    ASSERT_TRUE(result) << result.error().message;
    // Ten M come to 10 * 1233 * 13 / 2384 = 67.2 pixels, against 70 with the built-in face, so a
    // tolerance of 0.1 tells the two apart.
    EXPECT_NEAR(width, 10 * 1233 * 13 / 2384.0f, 0.1f);
}

TEST(GuiShellNoDisplay, RunWindowFailsWithTheToolkitsText) {
    // Changes the environment of the whole process and is not undone here.
    unsetenv("DISPLAY");
    bool created = false;
    Result<void> result = run_window(WindowOptions(), [&](Gui&) -> std::unique_ptr<GuiApp> {
        created = true;
        return nullptr;
    });
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().message.empty());
    // The factory must not be called when no window can be opened, so an app is not built for
    // nothing.
    EXPECT_FALSE(created);
    // Without a display to ask, the scale falls back to 1.
    EXPECT_EQ(system_pixels_per_point(), 1.0f);
}
