// Screen capture of 1920 x 1080 and 3840 x 2160 monitors on private Xvfb
// servers: the server's copy (MIT-SHM, and XGetImage for comparison), the
// conversion to RGBA, the service's whole capture, and a whole capture in a
// fresh process, where every page of memory is new. And the way back: an
// RGBA picture darkened into server pixels, and painted into a window.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture.hpp"
#include "platform/x11/screen_capture.hpp"

// Last: Xlib's macros would clash with the headers above.
#include "platform/x11/root_grab.hpp"
#include "platform/x11/window_picture.hpp"

// Starts one Xvfb per screen size, runs the benchmarks against them and stops the servers again.
// Each benchmark's argument is an index into the screens list; use_screen points DISPLAY at that
// server, so connections opened by default afterwards go there. Most cases open their connection
// and buffers outside the timed loop, while the fresh-process case pays for all of it inside a
// forked child. This environment is handed on to the servers.
extern char** environ;

namespace {

// The display name and pid are filled in by start_xvfb; a pid of -1 means there is no process to
// stop.
struct BenchScreen {
    unsigned width, height;
    std::string display;
    pid_t pid = -1;
};

std::vector<BenchScreen> screens = {{1920, 1080, {}}, {3840, 2160, {}}};

// Xvfb picks a free display number itself and writes it, with a newline, to the pipe once it
// accepts connections. Reading that line both names the display and waits for the server to be
// ready.
bool start_xvfb(BenchScreen& screen) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24",
                                     "-noreset", "-nolisten", "tcp"};
    std::vector<char*> argv;
    // These pointers borrow from args, which must stay unchanged until the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child closes the read end and keeps the write end, whose descriptor number was passed as
    // -displayfd.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const bool spawned = posix_spawnp(&screen.pid, "Xvfb", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, the read below ends if Xvfb dies; otherwise it would
    // wait for ever.
    close(fds[1]);
    std::string number;
    char ch = 0;
    while (spawned && read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(fds[0]);
    // The pid may already be set when this fails, so main still stops that process.
    if (number.empty()) return false;
    screen.display = ":" + number;
    return true;
}

// Must come before the benchmark opens its connection; an index outside the list throws.
const BenchScreen& use_screen(const benchmark::State& state) {
    const BenchScreen& screen = screens.at(static_cast<size_t>(state.range(0)));
    setenv("DISPLAY", screen.display.c_str(), 1);
    return screen;
}

void size_label(benchmark::State& state, const BenchScreen& screen) {
    state.SetLabel(std::to_string(screen.width) + "x" + std::to_string(screen.height));
    // Four bytes a pixel: 8,294,400 bytes an iteration at 1920 x 1080.
    state.SetBytesProcessed(int64_t(state.iterations()) * screen.width * screen.height * 4);
}

// The server's copy into one shared-memory image of the whole monitor.
void BM_GrabShm(benchmark::State& state) {
    const BenchScreen& screen = use_screen(state);
    Display* display = XOpenDisplay(nullptr);
    XErrorTrap trap;
    auto grabber = ShmGrabber::create(display, trap, screen.width, screen.height);
    if (!grabber) {
        state.SkipWithError(grabber.error().message.c_str());
    } else {
        for (auto _ : state) {
            auto grabbed = (*grabber)->grab(DefaultRootWindow(display), 0, 0);
            if (!grabbed) state.SkipWithError(grabbed.error().message.c_str());
        }
        // Released by hand while the connection it was created on is still open; its destructor
        // would run only after XCloseDisplay.
        grabber->reset();
    }
    XCloseDisplay(display);
    size_label(state, screen);
}

// The same copy through the core protocol, over the socket.
void BM_GrabXGetImage(benchmark::State& state) {
    const BenchScreen& screen = use_screen(state);
    Display* display = XOpenDisplay(nullptr);
    XErrorTrap trap;
    for (auto _ : state) {
        // The image is created and freed in each iteration, so its memory is part of the measured
        // cost.
        auto image = get_image(display, trap, DefaultRootWindow(display), 0, 0, screen.width, screen.height);
        if (!image) state.SkipWithError(image.error().message.c_str());
        benchmark::DoNotOptimize(image);
    }
    XCloseDisplay(display);
    size_label(state, screen);
}

// BGRX to RGBA of a whole monitor into a buffer that already exists.
void BM_ConvertToRgba(benchmark::State& state) {
    const BenchScreen& screen = use_screen(state);
    Display* display = XOpenDisplay(nullptr);
    XErrorTrap trap;
    auto grabber = ShmGrabber::create(display, trap, screen.width, screen.height);
    // A single grab supplies the source pixels; the loop converts that same image again and again.
    if (!grabber || !(*grabber)->grab(DefaultRootWindow(display), 0, 0)) {
        state.SkipWithError("no shared-memory image");
    } else {
        const XImage& image = (*grabber)->image();
        auto layout = image_layout(image);
        std::vector<uint8_t> rgba(size_t{screen.width} * screen.height * 4);
        for (auto _ : state) {
            // Source rows advance by the server's bytes_per_line, which may include padding, while
            // the output is packed at four bytes a pixel.
            convert_to_rgba(reinterpret_cast<const uint8_t*>(image.data), size_t(image.bytes_per_line), screen.width,
                            screen.height, *layout, rgba.data());
            benchmark::DoNotOptimize(rgba.data());
            benchmark::ClobberMemory();
        }
        grabber->reset();
    }
    XCloseDisplay(display);
    size_label(state, screen);
}

// RGBA to darkened BGRX of a whole monitor.
void BM_ConvertFromRgba(benchmark::State& state) {
    const BenchScreen& screen = use_screen(state);
    const size_t pixels = size_t{screen.width} * screen.height;
    // Both buffers are filled before the loop, so page faults of new memory do not count.
    std::vector<uint8_t> rgba(pixels * 4, 0x80), server(pixels * 4);
    for (auto _ : state) {
        convert_from_rgba(rgba.data(), pixels, PixelLayout{}, 130, server.data());
        benchmark::DoNotOptimize(server.data());
        benchmark::ClobberMemory();
    }
    size_label(state, screen);
}

// A screenshot painted darkened into a window covering the screen.
void BM_PaintWindow(benchmark::State& state) {
    const BenchScreen& screen = use_screen(state);
    Display* display = XOpenDisplay(nullptr);
    XSetWindowAttributes attributes{};
    // Keeps a window manager from placing or framing the window.
    attributes.override_redirect = True;
    Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, screen.width, screen.height, 0,
                                  CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapWindow(display, window);
    // The server has handled the map request before the first paint is timed.
    XSync(display, False);
    RgbaImage image;
    image.width = screen.width;
    image.height = screen.height;
    image.pixels.assign(size_t{screen.width} * screen.height * 4, 0x80);
    for (auto _ : state) {
        auto painted = paint_window(display, window, image, 130);
        if (!painted) state.SkipWithError(painted.error().message.c_str());
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    size_label(state, screen);
}

// What the service does per monitor: a new RGBA image, grabbed strip by
// strip and converted, on a connection kept open.
void BM_CaptureMonitor(benchmark::State& state) {
    const BenchScreen& screen = use_screen(state);
    auto service = open_screen_capture_service();
    auto monitors = service->list_monitors();
    if (!monitors || monitors->empty()) {
        state.SkipWithError("no monitor");
    } else {
        for (auto _ : state) {
            auto image = service->capture_monitor(monitors->front());
            if (!image) state.SkipWithError(image.error().message.c_str());
            benchmark::DoNotOptimize(image);
        }
    }
    size_label(state, screen);
}

// A capture process's whole grab: connect, list, capture, all in a fresh
// process (timed inside the child, so the fork is not counted).
void BM_CaptureFreshProcess(benchmark::State& state) {
    const BenchScreen& screen = use_screen(state);
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        const pid_t pid = fork();
        // The child reports its time as one double through the pipe, or -1 if the grab failed.
        if (pid == 0) {
            close(fds[0]);
            const auto start = std::chrono::steady_clock::now();
            auto service = open_screen_capture_service();
            auto grabbed = grab_screen(*service, false);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const double sent = grabbed ? seconds : -1;
            ssize_t ignored = write(fds[1], &sent, sizeof sent);
            (void)ignored;
            // Leaves without running exit handlers or flushing output buffers copied from the
            // parent.
            _exit(0);
        }
        // Needed for the read to see the end of the pipe, and so a failure, if the child dies
        // before writing.
        close(fds[1]);
        double seconds = -1;
        if (read(fds[0], &seconds, sizeof seconds) != sizeof seconds) seconds = -1;
        close(fds[0]);
        // Reaps the child on success and failure alike, before the loop can break.
        waitpid(pid, nullptr, 0);
        if (seconds < 0) {
            state.SkipWithError("the grab failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    size_label(state, screen);
}

BENCHMARK(BM_GrabShm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrabXGetImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertToRgba)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertFromRgba)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureMonitor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Manual time takes the child's own figure, leaving out fork, pipe and wait.
BENCHMARK(BM_CaptureFreshProcess)->Arg(0)->Arg(1)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    bool started = true;
    // After one failure the remaining servers are not started.
    for (BenchScreen& screen : screens) started = started && start_xvfb(screen);
    if (!started) {
        std::fprintf(stderr, "capture_bench: skipped, Xvfb cannot be started\n");
    } else {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    // Runs whether or not the benchmarks did, so a server that started before another failed is
    // stopped too.
    for (BenchScreen& screen : screens) {
        if (screen.pid > 0) {
            kill(screen.pid, SIGTERM);
            waitpid(screen.pid, nullptr, 0);
        }
    }
    // A skipped run counts as success.
    return 0;
}
