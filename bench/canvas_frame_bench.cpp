// One headless editor frame with many shapes on the canvas (target: 1000
// shapes within 16 ms): the pointer handling, every shape painted and the
// selection box, on a 1920 x 1080 screenshot in a 1100 x 760 window.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "editor/mod/editor_app.hpp"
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

} // namespace

BENCHMARK(BM_EditorFrame)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
