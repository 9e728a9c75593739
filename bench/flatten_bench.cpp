// Flattening a busy annotation onto a 4K screenshot: 100 mixed shapes.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "editor/shapes/emoji.hpp"
#include "editor/shapes/flatten.hpp"

namespace {

// Builds a fixed scene of strokes, outlines, text and emoji, then times render_shape drawing all
// of it in order onto one image. walk supplies the long strokes and mixed_shapes collects
// everything before timing starts.
constexpr uint32_t WIDTH = 3840;
constexpr uint32_t HEIGHT = 2160;

// Each point lies at most 12 px from the last on either axis. Only the start keeps a 200 px
// margin; later points are not clamped and may leave the image.
std::vector<Point> walk(std::mt19937& rng, size_t count) {
    std::uniform_real_distribution<float> start_x(200, WIDTH - 200.0f), start_y(200, HEIGHT - 200.0f);
    std::uniform_real_distribution<float> step(-12, 12);
    std::vector<Point> points{{start_x(rng), start_y(rng)}};
    while (points.size() < count) {
        Point last = points.back();
        points.push_back({last.x + step(rng), last.y + step(rng)});
    }
    return points;
}

std::vector<Shape> mixed_shapes() {
    // The fixed seed gives the same scene on each run; reordering the draws below would change it.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(0, WIDTH), y(0, HEIGHT), extent(20, 400);
    std::vector<Shape> shapes;
    auto add = [&](ShapeKind kind, std::vector<Point> points, float width, std::string text = {}) {
        shapes.push_back(Shape{std::move(points), std::move(text), width, kind, Rgb{230, 50, 50}});
    };
    for (int i = 0; i < 30; ++i) add(ShapeKind::Pen, walk(rng, 200), 3);
    for (int i = 0; i < 20; ++i) add(ShapeKind::Marker, walk(rng, 200), 18);
    for (int i = 0; i < 15; ++i) {
        Point a{x(rng), y(rng)};
        add(ShapeKind::Ellipse, {a, {a.x + extent(rng), a.y + extent(rng)}}, 3);
    }
    for (int i = 0; i < 5; ++i) {
        Point a{x(rng), y(rng)};
        add(ShapeKind::Arrow, {a, {a.x + extent(rng), a.y + extent(rng)}}, 4);
        // The second corner lies to the left of the first, so the corners are not in sorted order:
        // x = 100 with extent 250 gives -150.
        add(ShapeKind::Rect, {a, {a.x - extent(rng), a.y + extent(rng)}}, 3);
    }
    for (int i = 0; i < 10; ++i) {
        Point a{x(rng), y(rng)};
        add(ShapeKind::Text, {a, {a.x + 400, a.y}}, 28, "Look here: this is the part that changed");
    }
    for (int i = 0; i < 15; ++i) {
        add(ShapeKind::Emoji, {{x(rng), y(rng)}}, 56, std::string(EMOJI_TABLE[i % EMOJI_TABLE.size()].emoji));
    }
    return shapes;
}

void BM_render_shape_mixed(benchmark::State& state) {
    const std::vector<Shape> shapes = mixed_shapes();
    RgbaImage image{WIDTH, HEIGHT, std::vector<uint8_t>(size_t{WIDTH} * HEIGHT * 4, 200)};
    find_emoji_image(EMOJI_TABLE[0].emoji); // decode the pictures outside the timing
    for (auto _ : state) {
        // The image is not restored between iterations: later passes draw over earlier ones, which
        // keeps a 33 MB copy out of the timing.
        for (const Shape& shape : shapes) render_shape(image, shape);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.counters["shapes"] = static_cast<double>(shapes.size());
}
BENCHMARK(BM_render_shape_mixed)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
