// The icon at the largest size the icon command writes, and the tray's badged one.
#include <benchmark/benchmark.h>

#include "icon/icon.hpp"

namespace {

void BM_render_icon(benchmark::State& state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    const auto badge = static_cast<uint32_t>(state.range(1));
    for (auto _ : state) {
        auto pixels = render_icon(size, badge);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_render_icon)->Args({1024, 0})->Args({32, 7})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
