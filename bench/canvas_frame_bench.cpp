// One headless editor frame with many shapes on the canvas (target: 1000
// shapes within 16 ms): the pointer handling, every shape painted and the
// selection box, on a 1920 x 1080 screenshot in a 1100 x 760 window.
// BM_WholeFrame4K draws such a frame whole, pixels included, in a
// 3840 x 2160 window over a 4K screenshot (target: 16 ms); BM_PenDragFrame4K
// is one Pen-drag step there: the frame, its damage drawn and "sent".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "editor/mod/editor_app.hpp"
#include "platform/gui/band_pool.hpp"
#include "platform/gui/headless.hpp"

namespace {

std::vector<Shape> mixed_shapes(size_t n) {
    std::vector<Shape> shapes;
    for (size_t i = 0; i < n; ++i) {
        float x = static_cast<float>((i * 37) % 1800), y = static_cast<float>((i * 53) % 1000);
        auto kind = static_cast<ShapeKind>(i % 8);
        Shape s{{}, "", 4, kind, {200, 40, 40}};
        switch (kind) {
        case ShapeKind::Pen:
        case ShapeKind::Marker:
            for (int k = 0; k < 40; ++k) {
                float t = static_cast<float>(k);
                s.points.push_back({x + t * 2, y + 10 * std::sin(t / 4)});
            }
            break;
        case ShapeKind::Text:
            s.points = {{x, y}};
            s.text = "A note\nwith two lines";
            s.width = 28;
            break;
        case ShapeKind::Emoji:
            s.points = {{x, y}};
            s.text = "\U0001F600";
            s.width = 56;
            break;
        default:
            s.points = {{x, y}, {x + 80, y + 50}};
            break;
        }
        shapes.push_back(std::move(s));
    }
    return shapes;
}

void BM_EditorFrame(benchmark::State& state) {
    HeadlessGui gui({.width = 1100, .height = 760});
    RgbaImage shot{1920, 1080, std::vector<uint8_t>(size_t{1920} * 1080 * 4, 180)};
    auto app = new_editor_app(CapturedImage{std::move(shot), 0, 0}, Config{}, 0, false);
    app->history.shapes = mixed_shapes(static_cast<size_t>(state.range(0)));
    app->selected = 3;
    // As the OpenGL 3 renderer does: draw lists past 65536 vertices are split.
    gui.frame([](Gui&) { ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset; });
    gui.frame(*app);
    float x = 300;
    for (auto _ : state) {
        x = x > 800 ? 300 : x + 1; // a hovering pointer: hit tests every frame
        gui.mouse_move(x, 400);
        gui.frame(*app);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
}

std::unique_ptr<EditorApp> editor_4k(size_t shapes) {
    RgbaImage shot{3840, 2160, std::vector<uint8_t>(size_t{3840} * 2160 * 4, 255)};
    for (size_t i = 0; i < shot.pixels.size(); i += 4) shot.pixels[i] = static_cast<uint8_t>(i / 4 % 251);
    auto app = new_editor_app(CapturedImage{std::move(shot), 0, 0}, Config{}, 0, false);
    app->history.shapes = mixed_shapes(shapes);
    app->selected = 3;
    return app;
}

void BM_WholeFrame4K(benchmark::State& state) {
    HeadlessGui gui({.width = 3840, .height = 2160, .render = true, .render_helpers = default_band_helpers()});
    auto app = editor_4k(static_cast<size_t>(state.range(0)));
    gui.frame(*app);
    gui.frame(*app);
    float x = 300;
    for (auto _ : state) {
        x = x > 800 ? 300 : x + 1;
        gui.mouse_move(x, 400);
        gui.expose();
        gui.frame(*app);
    }
    state.counters["pixels_sent"] = static_cast<double>(gui.pixels_sent());
}

// The overlay's first frame at 4K: the screenshot darkened, drawn whole.
void BM_OverlayFrame4K(benchmark::State& state) {
    HeadlessGui gui({.width = 3840, .height = 2160, .render = true,
                     .render_helpers = static_cast<unsigned>(state.range(0))});
    RgbaImage shot{3840, 2160, std::vector<uint8_t>(size_t{3840} * 2160 * 4, 255)};
    auto app = new_editor_app(CapturedImage{std::move(shot), 0, 0}, Config{}, 0, true);
    gui.frame(*app);
    for (auto _ : state) {
        gui.expose();
        gui.frame(*app);
    }
}

// Pen drag steps: the stroke grows by a point a frame.
void BM_PenDragFrame4K(benchmark::State& state) {
    HeadlessGui gui({.width = 3840, .height = 2160, .render = true});
    auto app = editor_4k(static_cast<size_t>(state.range(0)));
    app->tool = Tool::Pen;
    gui.frame(*app);
    gui.frame(*app);
    float x = 1000, y = 900;
    gui.mouse_move(x, y);
    gui.frame(*app);
    gui.mouse_down();
    gui.frame(*app);
    size_t pixels = 0, frames = 0;
    for (auto _ : state) {
        x += 3;
        y += (frames % 20 < 10) ? 2.0f : -2.0f;
        if (x > 2800) x = 1000;
        gui.mouse_move(x, y);
        gui.frame(*app);
        pixels += gui.pixels_sent();
        ++frames;
    }
    state.counters["pixels_per_frame"] = static_cast<double>(pixels) / static_cast<double>(std::max<size_t>(frames, 1));
}

} // namespace

BENCHMARK(BM_EditorFrame)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeFrame4K)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayFrame4K)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PenDragFrame4K)->Arg(0)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
