#pragma once
// A benchmark main whose repetitions take turns in random order, so that a
// busy moment of the machine weighs on every case alike.
#include <vector>

#include <benchmark/benchmark.h>

inline int run_interleaved_benchmarks(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
