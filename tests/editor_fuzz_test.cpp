// Seeded random input into the whole editor, frame by frame: after every
// frame the selection and the shape being re-edited are in range, and the
// shapes flatten onto the image. A failure names its seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "editor/mod/canvas.hpp"
#include "editor/mod/editor_app.hpp"
#include "editor/mod/save.hpp"
#include "editor/shapes/font.hpp"
#include "platform/gui/headless.hpp"
#include "test_files.hpp"

namespace fs = std::filesystem;

namespace {

constexpr unsigned FIRST_SEED = 1;
constexpr unsigned SEEDS = 8;
constexpr int FRAMES_PER_SEED = 3000;
constexpr float WIDTH = 1100;
constexpr float HEIGHT = 760;
// Left of this the toolbar holds New screenshot, which starts a capture.
constexpr float NEW_SCREENSHOT_RIGHT = 48;
constexpr float TOOLBAR_BOTTOM = 48;

const Key KEYS[] = {Key::Z,     Key::Y,    Key::C,         Key::S,     Key::A,    Key::X,    Key::V,
                    Key::Delete, Key::Backspace, Key::Escape, Key::Enter, Key::Tab,  Key::Left, Key::Right,
                    Key::Up,    Key::Down, Key::Home,      Key::End,   Key::Space, Key::Num1, Key::F2};

const char* const TEXTS[] = {"a",  "Hello", " ", "  ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                             "\xE4\xB8\xAD\xE6\x96\x87", "x y z", "0123456789", "\xCC\x81", "W"};

bool same_shapes(const std::vector<Shape>& a, const std::vector<Shape>& b) {
    auto same_point = [](const Point& p, const Point& q) { return p.x == q.x && p.y == q.y; };
    auto same = [&](const Shape& x, const Shape& y) {
        return std::equal(x.points.begin(), x.points.end(), y.points.begin(), y.points.end(), same_point) &&
               x.text == y.text && x.width == y.width && x.kind == y.kind && x.color == y.color;
    };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same);
}

struct Fuzzer {
    std::mt19937 rng;
    HeadlessGui gui;
    EditorApp app;
    std::vector<Shape> flattened; // the shapes last flattened
    int frame = 0;

    // Every third seed on a screen of 1.5 pixels per point.
    Fuzzer(unsigned seed, const std::string& save_dir)
        : rng(seed),
          gui({.width = WIDTH,
               .height = HEIGHT,
               .pixels_per_point = seed % 3 == 0 ? 1.5f : 1.0f,
               .monospace_font = builtin_font_data()}) {
        const bool large = seed % 2 == 0; // shown scaled down
        const uint32_t w = large ? 1500 : 400, h = large ? 1000 : 300;
        app.image = RgbaImage{w, h, std::vector<uint8_t>(size_t{w} * h * 4, 200)};
        app.mode.kind = EditorMode::Annotate;
        app.config.save_dir = save_dir;
    }

    // Where the picture was shown in the last frame.
    CanvasGeometry canvas() const {
        const ImGuiWindow* w = ImGui::FindWindowByName("##canvas");
        const ImRect r = w ? w->ContentRegionRect : ImRect(0, TOOLBAR_BOTTOM, WIDTH, HEIGHT);
        return canvas_geometry(r.Min, r.Max, static_cast<float>(app.image.width), static_cast<float>(app.image.height));
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    float between(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    bool chance(int percent) { return pick(100) < percent; }

    Modifiers mods() {
        Modifiers m;
        m.ctrl = chance(35);
        m.shift = chance(25);
        m.alt = chance(5);
        return m;
    }

    // Mostly over the picture, often on a shape, sometimes on the toolbar.
    void move() {
        float x = 0, y = 0;
        const int where = pick(10);
        if (app.text_edit && chance(40)) {
            // The text box: its field, the grip above it, the width handle on its right.
            const ImVec2 q = to_screen(canvas(), app.text_edit->anchor);
            const float w = app.text_edit->box_width.value_or(60) * canvas().scale;
            x = q.x + between(-20, w + 30);
            y = q.y + between(-20, 50);
        } else if (where < 2) {
            x = between(NEW_SCREENSHOT_RIGHT, WIDTH);
            y = between(0, TOOLBAR_BOTTOM);
        } else if (where < 4 && !app.history.shapes.empty()) {
            const Shape& s = app.history.shapes[static_cast<size_t>(pick(static_cast<int>(app.history.shapes.size())))];
            const Point p = s.points.empty() ? Point{} : s.points[static_cast<size_t>(pick(static_cast<int>(s.points.size())))];
            const ImVec2 q = to_screen(canvas(), p);
            x = q.x + between(-8, 8);
            y = q.y + between(-8, 8);
        } else {
            x = between(NEW_SCREENSHOT_RIGHT, WIDTH);
            y = between(TOOLBAR_BOTTOM, HEIGHT);
        }
        gui.mouse_move(x, y);
    }

    // Queues a few events, then runs frames until the shell has taken them
    // all, checking after each; empty when every rule held.
    std::string step() {
        // The text box opens only on a clean click with the Text tool: ask for more of them.
        if (app.tool == Tool::Text && !app.text_edit && chance(30)) {
            move();
            gui.mouse_down();
            gui.mouse_up();
        }
        const int events = 1 + pick(3);
        for (int i = 0; i < events; ++i) {
            const int what = pick(100);
            if (what < 22) {
                move();
            } else if (what < 30) {
                gui.mouse_down(chance(90) ? 0 : 1, mods());
            } else if (what < 38) {
                gui.mouse_up(0, mods());
                if (chance(10)) gui.mouse_up(1);
            } else if (what < 45) {
                // A tool button: Select, Pen, ... Emoji, 40 points apart.
                gui.mouse_move(71 + 40.0f * static_cast<float>(pick(9)), 32);
                gui.mouse_down();
                gui.mouse_up();
            } else if (what < 55) {
                // A click, or a double click, where the pointer is.
                move();
                gui.mouse_down();
                gui.mouse_up();
                if (chance(30)) {
                    gui.mouse_down();
                    gui.mouse_up();
                }
            } else if (what < 60) {
                // A drag, now and then left unfinished.
                move();
                gui.mouse_down();
                for (int n = pick(4); n >= 0; --n) move();
                if (chance(85)) gui.mouse_up();
            } else if (what < 68) {
                // What changes the shape list: undo, redo, delete.
                static const Key HISTORY[] = {Key::Z, Key::Y, Key::Delete, Key::Backspace};
                const Key key = HISTORY[pick(4)];
                const bool command = key == Key::Z || key == Key::Y;
                const Modifiers m{.ctrl = command, .shift = command && chance(30)};
                if (command) gui.key_down(Key::LeftCtrl, m);
                gui.key_press(key, m);
                if (command) gui.key_up(Key::LeftCtrl);
            } else if (what < 80) {
                const Modifiers m = mods();
                if (m.ctrl && chance(50)) gui.key_down(Key::LeftCtrl, m);
                const Key key = KEYS[pick(static_cast<int>(std::size(KEYS)))];
                if (chance(10)) {
                    gui.key_down(key, m);
                    gui.key_repeat(key, m);
                    gui.key_up(key, m);
                } else {
                    gui.key_press(key, m);
                }
                if (m.ctrl) gui.key_up(Key::LeftCtrl);
            } else if (what < 93) {
                gui.type_text(TEXTS[pick(static_cast<int>(std::size(TEXTS)))]);
            } else if (what < 97) {
                gui.advance_time(between(0, 1));
            } else {
                gui.scroll(0, between(-3, 3));
            }
        }
        do {
            gui.frame(app);
            ++frame;
            if (std::string broken = check(); !broken.empty()) return broken;
        } while (gui.pending_events() > 0);
        return "";
    }

    // Empty when every rule holds, else what broke.
    std::string check() {
        const size_t count = app.history.shapes.size();
        if (app.selected && *app.selected >= count) {
            return "selected " + std::to_string(*app.selected) + " of " + std::to_string(count) + " shapes";
        }
        if (app.text_edit && app.text_edit->target.kind == TextTarget::Existing) {
            const size_t i = app.text_edit->target.index;
            if (i >= count) return "re-editing shape " + std::to_string(i) + " of " + std::to_string(count);
            if (app.history.shapes[i].kind != ShapeKind::Text) return "re-editing shape " + std::to_string(i) + ", no text";
        }
        if (!same_shapes(app.history.shapes, flattened)) {
            // Flattening must not crash and keeps the size of the image.
            RgbaImage out = flatten_image(app.image, app.history.shapes);
            if (out.width != app.image.width || out.height != app.image.height ||
                out.pixels.size() != app.image.pixels.size()) {
                return "flattened image of another size";
            }
            flattened = app.history.shapes;
        }
        return "";
    }
};

} // namespace

// One case per seed, so that CTest runs them side by side.
class EditorFuzz : public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override {
        // Copy and Save as find no display; Save writes into a scratch folder.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        dir_ = test_files::make_temp_dir("lumenkite-fuzz-");
    }
    void TearDown() override { test_files::remove_temp_dir(dir_); }
    fs::path dir_;
};

TEST_P(EditorFuzz, RandomInputKeepsTheEditorConsistent) {
    const unsigned seed = GetParam();
    // First: after a crash this is the last line of the output.
    std::fprintf(stderr, "editor fuzz: seed %u\n", seed);
    Fuzzer f(seed, dir_.string());
    uint32_t tools = 0;
    size_t most_shapes = 0, typing_frames = 0;
    while (f.frame < FRAMES_PER_SEED) {
        const std::string broken = f.step();
        ASSERT_EQ(broken, "") << "seed " << seed << ", frame " << f.frame;
        tools |= 1u << static_cast<unsigned>(f.app.tool);
        most_shapes = std::max(most_shapes, f.app.history.shapes.size());
        if (f.app.text_edit) ++typing_frames;
    }
    f.gui.frames_until_idle([&](Gui& g) { f.app.update(g); });
    ASSERT_EQ(f.check(), "") << "seed " << seed << ", after the last frame";
    // The input reached the tools, the shapes and the text box.
    EXPECT_GE(__builtin_popcount(tools), 5) << "seed " << seed;
    EXPECT_GT(most_shapes, 3u) << "seed " << seed;
    EXPECT_GT(typing_frames, 0u) << "seed " << seed;
}

INSTANTIATE_TEST_SUITE_P(Seeds, EditorFuzz, ::testing::Range(FIRST_SEED, FIRST_SEED + SEEDS));
