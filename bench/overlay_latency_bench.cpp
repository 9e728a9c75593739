// From `lumenkite capture --settle 0` starting to the overlay's darkening on
// screen, on a private Xvfb at 1920 x 1080 and 3840 x 2160 (targets: 60 ms
// and 90 ms on a quiet machine), and to the renderer's first frame with the
// white hint in the middle (hint_ms; targets 80 ms and 120 ms). The bench
// polls root pixels every millisecond: a frame the user cannot see does not
// count. Then the editor's resident memory once the hint shows (rss_mb;
// targets 60 MB and 100 MB) and the CPU time of all its threads per hovered
// frame while the pointer moves over the overlay (hover_cpu_ms; target 3 ms
// at 1080p). Counters give the minimum and median of the iterations.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "xvfb_session.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The root's grey, and the same under black at alpha 130.
constexpr int ROOT_GREY = 200;
constexpr int DARKENED = ROOT_GREY * 125 / 255;

bool darkened(Display* probe, int x, int y) {
    XImage* image = XGetImage(probe, DefaultRootWindow(probe), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    int g = static_cast<int>((pixel >> 8) & 0xFF);
    return g >= DARKENED - 1 && g <= DARKENED + 1;
}

// Any white pixel in a band across the middle, where the hint is drawn.
bool hint_shown(Display* probe, int width, int height) {
    const int w = std::min(width, 600), h = 30;
    XImage* image = XGetImage(probe, DefaultRootWindow(probe), (width - w) / 2, (height - h) / 2, w, h, AllPlanes,
                              ZPixmap);
    if (!image) return false;
    bool white = false;
    for (int y = 0; y < h && !white; ++y) {
        for (int x = 0; x < w && !white; ++x) white = (XGetPixel(image, x, y) & 0xFFFFFF) == 0xFFFFFF;
    }
    XDestroyImage(image);
    return white;
}

// Moves the pointer across the overlay, a step at a time, each given time to
// draw its frame; the CPU seconds per step.
double hover_cpu_ms(Display* probe, pid_t child, int width, int height) {
    constexpr int STEPS = 200;
    const double before = bench::cpu_seconds(child);
    for (int i = 0; i < STEPS; ++i) {
        XWarpPointer(probe, None, DefaultRootWindow(probe), 0, 0, 0, 0, width / 3 + (i % 100) * 3, height / 3 + i % 7);
        XSync(probe, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return (bench::cpu_seconds(child) - before) * 1000.0 / STEPS;
}

void BM_CaptureToOverlay(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    pid_t xvfb = -1;
    std::string display = bench::start_xvfb(xvfb, width, height);
    if (display.empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    setenv("DISPLAY", display.c_str(), 1);
    std::string home = std::filesystem::temp_directory_path() / ("overlay_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    Display* probe = XOpenDisplay(display.c_str());
    const int points[][2] = {{5, 5}, {width - 5, height / 4}, {width / 4, height - 5}};
    std::vector<double> dark, hint, rss, hover;
    for (auto _ : state) {
        XColor grey{};
        grey.red = grey.green = grey.blue = ROOT_GREY * 257;
        XAllocColor(probe, DefaultColormap(probe, 0), &grey);
        XSetWindowBackground(probe, DefaultRootWindow(probe), grey.pixel);
        XClearWindow(probe, DefaultRootWindow(probe));
        XWarpPointer(probe, None, DefaultRootWindow(probe), 0, 0, 0, 0, width * 3 / 4, height * 3 / 4);
        XSync(probe, False);
        Clock::time_point start = Clock::now();
        pid_t child = bench::spawn({bench::executable(), "capture", "--settle", "0"}, true);
        double seconds = -1;
        while (child > 0 && Clock::now() - start < std::chrono::seconds(10)) {
            bool all = true;
            for (const auto& p : points) all = all && darkened(probe, p[0], p[1]);
            if (all) {
                seconds = std::chrono::duration<double>(Clock::now() - start).count();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        while (seconds >= 0 && Clock::now() - start < std::chrono::seconds(10) && !hint_shown(probe, width, height)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        hint.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // Memory once the overlay has settled.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (child > 0) {
            rss.push_back(bench::resident_mb(child));
            hover.push_back(hover_cpu_ms(probe, child, width, height));
            kill(child, SIGTERM);
            waitpid(child, nullptr, 0);
        }
        if (seconds < 0) {
            state.SkipWithError("the overlay never showed");
            break;
        }
        dark.push_back(seconds * 1000.0);
        state.SetIterationTime(seconds);
    }
    state.counters["dark_min_ms"] = bench::minimum(dark);
    state.counters["dark_median_ms"] = bench::median(dark);
    state.counters["hint_min_ms"] = bench::minimum(hint);
    state.counters["hint_median_ms"] = bench::median(hint);
    state.counters["rss_median_mb"] = bench::median(rss);
    state.counters["rss_max_mb"] = rss.empty() ? 0 : *std::max_element(rss.begin(), rss.end());
    state.counters["hover_cpu_min_ms"] = bench::minimum(hover);
    state.counters["hover_cpu_median_ms"] = bench::median(hover);
    XCloseDisplay(probe);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    std::filesystem::remove_all(home);
}

} // namespace

BENCHMARK(BM_CaptureToOverlay)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

BENCHMARK_MAIN();
