// From a fresh process to its first frame on screen: a borderless window over
// the whole of a private Xvfb, showing a screenshot texture under the
// overlay's darkening. The parent polls a root pixel every millisecond.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <sys/wait.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/gui/gui.hpp"
#include "xvfb_session.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The screenshot grey (200) under black at alpha 130.
constexpr int DARKENED = 98;

class OverlayApp : public GuiApp {
public:
    explicit OverlayApp(const RgbaImage& shot) : shot_(shot) {}
    void update(Gui& g) override {
        if (!texture_) texture_ = g.load_texture("shot", shot_);
        ImDrawList* draw = ImGui::GetBackgroundDrawList();
        draw->AddImage(texture_.id(), ImVec2(0, 0), g.screen_size());
        draw->AddRectFilled(ImVec2(0, 0), g.screen_size(), IM_COL32(0, 0, 0, 130));
        ImFont* hint = g.font(FontKind::Proportional, 20);
        draw->AddText(hint, 20, ImVec2(800, 520), IM_COL32_WHITE, "Drag to select an area \xE2\x80\x94 Esc to cancel");
    }

private:
    const RgbaImage& shot_;
    Texture texture_;
};

// A fresh process per run, as every capture is: nothing of the toolkit is loaded yet.
[[noreturn]] void show_overlay(int width, int height) {
    RgbaImage shot{static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                   std::vector<uint8_t>(static_cast<size_t>(width) * height * 4u, 200)};
    for (size_t i = 3; i < shot.pixels.size(); i += 4) shot.pixels[i] = 255;
    WindowOptions options;
    options.title = "Lumenkite";
    options.app_id = "lumenkite";
    options.inner_size = ImVec2(static_cast<float>(width), static_cast<float>(height));
    options.outer_position = ImVec2(0, 0);
    options.decorated = false;
    options.always_on_top = true;
    Result<void> result = run_window(options, [&](Gui&) { return std::make_unique<OverlayApp>(shot); });
    _exit(result ? 0 : 1);
}

bool darkened_pixel_shows(Display* probe, int x, int y) {
    XImage* image = XGetImage(probe, DefaultRootWindow(probe), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return static_cast<int>((pixel >> 8) & 0xFF) == DARKENED;
}

void BM_WindowToFirstFrame(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    pid_t xvfb = -1;
    std::string display = bench::start_xvfb(xvfb, width, height);
    if (display.empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    setenv("DISPLAY", display.c_str(), 1);
    Display* probe = XOpenDisplay(display.c_str());
    for (auto _ : state) {
        // A white root, so that a stale frame cannot count.
        XSetWindowBackground(probe, DefaultRootWindow(probe), WhitePixel(probe, 0));
        XClearWindow(probe, DefaultRootWindow(probe));
        XSync(probe, False);
        Clock::time_point start = Clock::now();
        pid_t child = fork();
        if (child == 0) show_overlay(width, height);
        if (child < 0) { // kill(-1) below would end every process we may signal
            state.SkipWithError("fork failed");
            break;
        }
        double seconds = -1;
        while (Clock::now() - start < std::chrono::seconds(10)) {
            if (darkened_pixel_shows(probe, width / 2, height / 4)) {
                seconds = std::chrono::duration<double>(Clock::now() - start).count();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        if (seconds < 0) {
            state.SkipWithError("the overlay never showed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    XCloseDisplay(probe);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
}

} // namespace

BENCHMARK(BM_WindowToFirstFrame)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

BENCHMARK_MAIN();
