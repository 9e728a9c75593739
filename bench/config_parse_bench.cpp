// Reading config.toml: a hand-written file, files full of integers beyond the
// signed 64-bit range, and the largest file the reader accepts.
//   bench/config_parse_bench --benchmark_repetitions=9
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// reports min and median over interleaved runs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config.hpp"

namespace {

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

std::string big_integers(int count) {
    std::string text = "widths = [";
    for (int k = 0; k < count; ++k) text += "18446744073709551615, ";
    return text + "]\n";
}

void BM_parse_default_file(benchmark::State& state) {
    const std::string text = format_config(Config{});
    for (auto _ : state) benchmark::DoNotOptimize(parse_config(text));
}
BENCHMARK(BM_parse_default_file)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", minimum);

void BM_parse_big_integers(benchmark::State& state) {
    const std::string text = big_integers(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto parsed = parse_config(text);
        if (!parsed) state.SkipWithError(parsed.error().message.c_str());
        benchmark::DoNotOptimize(parsed);
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_parse_big_integers)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum);

// A 1 MiB file (one long comment after the keys) read from disk.
void BM_load_largest_file(benchmark::State& state) {
    char pattern[] = "/tmp/lumenkite-bench-XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    std::filesystem::create_directories(root / "lumenkite");
    std::string text = format_config(Config{}) + "#";
    text += std::string((size_t{1} << 20) - text.size() - 1, 'x') + "\n";
    std::ofstream(root / "lumenkite" / "config.toml", std::ios::binary) << text;
    for (auto _ : state) benchmark::DoNotOptimize(load_config());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_load_largest_file)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum);

} // namespace

BENCHMARK_MAIN();
