// From `lumenkite capture --settle 0` starting to the overlay's darkening on
// screen, on a private Xvfb at 1920 x 1080 and 3840 x 2160 (targets: 120 ms
// and 180 ms), with the editor's resident memory once the overlay shows
// (targets: 90 MB and 150 MB) as the counter rss_mb. The bench polls a few
// root pixels every millisecond: a frame the user cannot see does not count.
// The darkened screen is painted before the renderer is up; hint_ms is when
// the renderer's first frame (the white hint in the middle) shows.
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

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The root's grey, and the same under black at alpha 130.
constexpr int ROOT_GREY = 200;
constexpr int DARKENED = ROOT_GREY * 125 / 255;

std::string executable() {
    // bench/NAME next to the build's lumenkite
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "lumenkite").string();
}

pid_t spawn(std::vector<std::string> args, bool quiet) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string start_xvfb(pid_t& pid, int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-noreset", "-nolisten", "tcp"},
                true);
    close(fds[1]);
    char buf[32] = {};
    ssize_t n = pid > 0 ? read(fds[0], buf, sizeof buf - 1) : -1;
    close(fds[0]);
    if (n <= 0) return {};
    return ":" + std::string(buf, strcspn(buf, "\n"));
}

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

double resident_mb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

void BM_CaptureToOverlay(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    pid_t xvfb = -1;
    std::string display = start_xvfb(xvfb, width, height);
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
    double rss_total = 0, rss_max = 0, hint_total = 0;
    for (auto _ : state) {
        XColor grey{};
        grey.red = grey.green = grey.blue = ROOT_GREY * 257;
        XAllocColor(probe, DefaultColormap(probe, 0), &grey);
        XSetWindowBackground(probe, DefaultRootWindow(probe), grey.pixel);
        XClearWindow(probe, DefaultRootWindow(probe));
        XSync(probe, False);
        Clock::time_point start = Clock::now();
        pid_t child = spawn({executable(), "capture", "--settle", "0"}, true);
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
        hint_total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // Memory once the overlay has settled.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        double rss = child > 0 ? resident_mb(child) : 0;
        rss_total += rss;
        rss_max = std::max(rss_max, rss);
        if (child > 0) {
            kill(child, SIGTERM);
            waitpid(child, nullptr, 0);
        }
        if (seconds < 0) {
            state.SkipWithError("the overlay never showed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["rss_mb"] = rss_total / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["rss_max_mb"] = rss_max;
    state.counters["hint_ms"] = hint_total / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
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
