// One headless editor frame with many shapes on the canvas (target: 1000
// shapes within 16 ms): the pointer handling, every shape painted and the
// selection box, on a 1920 x 1080 screenshot in a 1100 x 760 window.
// BM_WholeFrame4K draws such a frame whole, pixels included, in a
// 3840 x 2160 window over a 4K screenshot (target: 16 ms); BM_PenDragFrame4K
// is one Pen-drag step there: the frame, its damage drawn and "sent".
// BM_PenDragLatency4K runs the real editor on a 3840 x 2160 Xvfb and times
// each pointer move of a Pen drag until the stroke's new pixels are on the
// screen (target: median 6 ms); counters give min and median.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <sys/wait.h>
#include <chrono>
#include <thread>
#include <memory>
#include <vector>

#include "editor/mod/editor_app.hpp"
#include "platform/gui/band_pool.hpp"
#include "platform/gui/headless.hpp"
#include "xvfb_session.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Times editor frames in two ways. The headless cases build an app, drive it through HeadlessGui
// and draw at least one warm-up frame before the timed loop, so that first-frame work stays out of
// the figures. The latency case starts a private X server and the editor as a separate process,
// steers it with xdotool and pointer warps, and reads the root window back to see the result.
// Shapes depend on nothing but their index, so runs with the same count measure the same scene.
std::vector<Shape> mixed_shapes(size_t n) {
    std::vector<Shape> shapes;
    for (size_t i = 0; i < n; ++i) {
        // Two different strides scatter the shapes without a random generator: shape 50 lands at x
        // = 1850 % 1800 = 50 and y = 2650 % 1000 = 650.
        float x = static_cast<float>((i * 37) % 1800), y = static_cast<float>((i * 53) % 1000);
        // Kind values 0 to 7 take turns, so 1000 shapes hold 125 of each.
        auto kind = static_cast<ShapeKind>(i % 8);
        Shape s{{}, "", 4, kind, {200, 40, 40}};
        switch (kind) {
        case ShapeKind::Pen:
        case ShapeKind::Marker:
            for (int k = 0; k < 40; ++k) {
                float t = static_cast<float>(k);
                // Forty points 2 px apart make a wave 78 px long that swings 10 px either way,
                // about one and a half periods.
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
    // As the renderer does: draw lists past 65536 vertices are split.
    gui.frame([](Gui&) { ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset; });
    gui.frame(*app);
    float x = 300;
    for (auto _ : state) {
        // The pointer moves on each frame: up to 801 in steps of one, then back to 300.
        x = x > 800 ? 300 : x + 1; // a hovering pointer: hit tests every frame
        gui.mouse_move(x, 400);
        gui.frame(*app);
    }
    // An item is one shape, so the reported rate is shapes per second, not frames.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
}

// Common set-up for the whole-frame and Pen-drag cases; the caller still has to draw the warm-up
// frames.
std::unique_ptr<EditorApp> editor_4k(size_t shapes) {
    RgbaImage shot{3840, 2160, std::vector<uint8_t>(size_t{3840} * 2160 * 4, 255)};
    // Only the red byte varies, from 0 to 250 and round again. As 3840 % 251 is 75, each row is
    // shifted against the one above, so the picture is neither flat nor plain vertical stripes.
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
        // Asked for before each frame, so that the whole window is drawn again and not just what
        // the pointer move changed.
        gui.expose();
        gui.frame(*app);
    }
    state.counters["pixels_sent"] = static_cast<double>(gui.pixels_sent());
}

// The overlay's first frame at 4K: the screenshot darkened, drawn whole.
void BM_OverlayFrame4K(benchmark::State& state) {
    // The benchmark argument is the number of render helpers here, not a shape count.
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
    // Move and press each get a frame of their own, so the app has seen the pointer at the
    // starting point before the button goes down there.
    gui.mouse_move(x, y);
    gui.frame(*app);
    gui.mouse_down();
    gui.frame(*app);
    size_t pixels = 0, frames = 0;
    for (auto _ : state) {
        x += 3;
        // Ten frames down and ten up keep y between 900 and 920 however long the run lasts.
        y += (frames % 20 < 10) ? 2.0f : -2.0f;
        if (x > 2800) x = 1000;
        gui.mouse_move(x, y);
        gui.frame(*app);
        // Added up after each frame, because the counter reports an average over all drag steps.
        pixels += gui.pixels_sent();
        ++frames;
    }
    state.counters["pixels_per_frame"] = static_cast<double>(pixels) / static_cast<double>(std::max<size_t>(frames, 1));
}

using Clock = std::chrono::steady_clock;

// Waits for the command to end, so that its input has been sent before the next step; its exit
// status is not looked at.
void run_quiet(std::vector<std::string> args) {
    pid_t pid = bench::spawn(std::move(args), true);
    if (pid > 0) waitpid(pid, nullptr, 0);
}

// Plain ints, so that differences between channels can go negative.
struct Rgb8 {
    int r, g, b;
};

// Returns the pixels row by row, so entry i lies at column i % w and row i / w of the box. The
// result is empty if the server gives no image, which callers treat as nothing found.
std::vector<Rgb8> read_box(Display* probe, int x, int y, int w, int h) {
    std::vector<Rgb8> out;
    XImage* image = XGetImage(probe, DefaultRootWindow(probe), x, y, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (!image) return out;
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            const unsigned long p = XGetPixel(image, i, j);
            out.push_back({int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)});
        }
    }
    XDestroyImage(image);
    return out;
}

// Tells the stroke from grey by the gap between red and green: (200, 40, 40) passes, while the
// root's (200, 200, 200) has a gap of 0 and fails.
bool reddish(const Rgb8& p) { return p.r >= 150 && p.r - p.g >= 60; }

void BM_PenDragLatency4K(benchmark::State& state) {
    constexpr int W = 3840, H = 2160;
    pid_t xvfb = -1;
    const std::string display = bench::start_xvfb(xvfb, W, H);
    if (display.empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    // Set before anything is spawned, since the editor and each xdotool call find the server
    // through the environment they inherit.
    setenv("DISPLAY", display.c_str(), 1);
    // A home of its own, named by process id, keeps the user's settings out of the measurement; it
    // is deleted at the end.
    const std::string home = std::filesystem::temp_directory_path() / ("pen_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    Display* probe = XOpenDisplay(display.c_str());
    XColor grey{};
    // X colour channels have 16 bits; times 257 repeats the byte, so 200 (0xC8) becomes 0xC8C8.
    grey.red = grey.green = grey.blue = 200 * 257;
    XAllocColor(probe, DefaultColormap(probe, 0), &grey);
    XSetWindowBackground(probe, DefaultRootWindow(probe), grey.pixel);
    XClearWindow(probe, DefaultRootWindow(probe));
    XSync(probe, False);

    // An area capture of almost the whole screen: the editor comes up around it.
    pid_t editor = bench::spawn({bench::executable(), "capture", "--settle", "0"}, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    run_quiet({"xdotool", "mousemove", "40", "40", "mousedown", "1"});
    for (int k = 1; k <= 4; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        // Four steps take the pointer from (40, 40) by way of (970, 530) to (3760, 2000), as a
        // drag rather than one jump.
        run_quiet({"xdotool", "mousemove", std::to_string(40 + k * (W - 120) / 4), std::to_string(40 + k * (H - 200) / 4)});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    run_quiet({"xdotool", "mouseup", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));

    // The Pen button: the first pixels of its orange in the toolbar.
    std::vector<Rgb8> top = read_box(probe, 0, 0, W, 400);
    int pen_x = -1, pen_y = -1;
    for (size_t i = 0; i < top.size() && pen_x < 0; ++i) {
        const Rgb8& p = top[i];
        if (std::abs(p.r - 245) <= 24 && std::abs(p.g - 150) <= 24 && std::abs(p.b - 60) <= 24) {
            // The box starts at the screen's corner and is W wide, so index 7690 means x = 10, y =
            // 2.
            pen_x = static_cast<int>(i % W);
            pen_y = static_cast<int>(i / W);
        }
    }
    std::vector<double> latencies;
    if (editor > 0 && pen_x >= 0) {
        run_quiet({"xdotool", "mousemove", std::to_string(pen_x + 2), std::to_string(pen_y + 2), "click", "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Across the canvas below the toolbar.
        int x = pen_x + 100;
        const int y = pen_y + 350;
        run_quiet({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"});
        // Past the click distance, so that the drag has begun.
        for (int k = 0; k < 4; ++k) {
            x += 6;
            XWarpPointer(probe, None, DefaultRootWindow(probe), 0, 0, 0, 0, x, y);
            XSync(probe, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (auto _ : state) {
            x += 6;
            // Warm-up leaves x at pen_x + 124, and 150 iterations of 6 px end at pen_x + 1024,
            // within this bound.
            if (x > pen_x + 1100) break;
            // Pixels that only the new segment reaches.
            const int bx = x - 1, by = y - 1;
            XWarpPointer(probe, None, DefaultRootWindow(probe), 0, 0, 0, 0, x, y);
            // Flushed, not synced: waiting for the server's reply here would hide part of the
            // latency before the clock starts.
            XFlush(probe);
            const Clock::time_point start = Clock::now();
            double ms = -1;
            // Polls without sleeping, so the resolution is one image round trip; half a second
            // without the stroke ends the benchmark.
            while (Clock::now() - start < std::chrono::milliseconds(500)) {
                std::vector<Rgb8> box = read_box(probe, bx, by, 2, 3);
                if (std::any_of(box.begin(), box.end(), reddish)) {
                    ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                    break;
                }
            }
            if (ms < 0) {
                state.SkipWithError("the stroke did not show");
                break;
            }
            latencies.push_back(ms);
            state.SetIterationTime(ms / 1000.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        run_quiet({"xdotool", "mouseup", "1"});
    } else {
        state.SkipWithError("no Pen button found");
    }
    state.counters["latency_min_ms"] = bench::minimum(latencies);
    state.counters["latency_median_ms"] = bench::median(latencies);
    // The editor goes before its server. The check matters, as kill with -1 would signal every
    // process we may signal.
    if (editor > 0) {
        kill(editor, SIGTERM);
        waitpid(editor, nullptr, 0);
    }
    XCloseDisplay(probe);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    std::filesystem::remove_all(home);
}

} // namespace

BENCHMARK(BM_EditorFrame)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeFrame4K)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayFrame4K)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PenDragFrame4K)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);
// Manual time counts the measured latency alone and leaves out the pauses between moves.
BENCHMARK(BM_PenDragLatency4K)->UseManualTime()->Iterations(150)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
