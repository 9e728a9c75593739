// From `lumenkite settings` starting to its first frame on screen (target
// 80 ms), under Xvfb with openbox at 1.0 and 1.5 pixels per point, with the
// open, idle window's resident memory (rss_mb, target 30 MB) and the CPU it
// uses while idle (idle_cpu_ms over 2 s: 0 expected). The bench polls the
// window's pixels every millisecond for the colour button's red, which only
// a drawn frame shows. Repetitions run interleaved; min and median are
// reported. Needs Xvfb, openbox and xrdb.
#include <benchmark/benchmark.h>

#include "interleaved_main.hpp"
#include "xvfb_session.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// A run starts the program on a private desktop, polls until its window shows a frame, then leaves
// it idle to read its memory and CPU time before ending it. There is one Desktop for each dpi,
// started on first use and shared by the repetitions at that dpi. Only the time up to the frame is
// handed to the benchmark library, so the settling and idle waits do not count. The polling uses
// the bench's own X connection, and HOME points into a temporary folder, so the user's own home is
// not the one the child is given.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Entries in env replace inherited ones of the same name. The child's output is discarded, and the
// result is its pid, or -1 when it could not be spawned.
pid_t spawn(std::vector<std::string> args, const std::vector<std::string>& env, int stdin_fd = -1) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string& override_entry : env) {
            // Only the names before '=' are compared, so "DISPLAY=:5" replaces "DISPLAY=:0" and
            // leaves other variables alone.
            replaced = replaced || entry.substr(0, entry.find('=')) == override_entry.substr(0, override_entry.find('='));
        }
        if (!replaced) env_text.push_back(entry);
    }
    for (const std::string& e : env) env_text.push_back(e);
    // The pointers are taken only once env_text is complete, because a push_back could move the
    // strings.
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 is not close-on-exec, so it survives in the child while the original
    // descriptor closes at exec.
    if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// One X server with openbox and an Xft.dpi, kept for all repetitions.
struct Desktop {
    // -1 means not started. The destructor signals positive pids only, since kill(-1) would reach
    // every process the user may signal.
    pid_t xvfb = -1, openbox = -1;
    std::string display;
    Display* probe = nullptr;
    std::string home;

    // Clients go before the server: first the bench's connection, then openbox, then Xvfb. It also
    // cleans up a desktop that start_desktop() gave up on halfway.
    ~Desktop() {
        if (probe) XCloseDisplay(probe);
        for (pid_t pid : {openbox, xvfb}) {
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
        if (!home.empty()) std::filesystem::remove_all(home);
    }
};

// A window manager that follows the EWMH convention puts this property on the root window, holding
// one window id. Without it, count stays 0.
bool has_window_manager(Display* d) {
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data);
    if (data) XFree(data);
    return count == 1;
}

std::unique_ptr<Desktop> start_desktop(int dpi) {
    auto desk = std::make_unique<Desktop>();
    // This waits until Xvfb has written its display number, so clients can connect afterwards.
    desk->display = bench::start_xvfb(desk->xvfb, 1920, 1080);
    if (desk->display.empty()) return nullptr;
    const std::string env = "DISPLAY=" + desk->display;

    int rdb[2];
    if (pipe2(rdb, O_CLOEXEC) != 0) return nullptr; // xrdb must see the end of its input
    pid_t xrdb = spawn({"xrdb", "-nocpp", "-merge"}, {env}, rdb[0]);
    close(rdb[0]);
    const std::string resource = "Xft.dpi: " + std::to_string(dpi) + "\n";
    ssize_t written = write(rdb[1], resource.data(), resource.size());
    (void)written;
    // Closing the last write end gives xrdb its end of input. It is then waited for, so the dpi is
    // set before openbox or the settings window starts.
    close(rdb[1]);
    if (xrdb > 0) waitpid(xrdb, nullptr, 0);

    desk->openbox = spawn({"openbox", "--sm-disable"}, {env});
    desk->probe = XOpenDisplay(desk->display.c_str());
    if (!desk->probe) return nullptr;
    // Waits at most 500 * 10 ms = 5 s, because find_window() depends on the client list that the
    // window manager keeps.
    for (int i = 0; i < 500 && !has_window_manager(desk->probe); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A grey root, so that nothing red shows before the window draws.
    XSetWindowBackground(desk->probe, DefaultRootWindow(desk->probe), 0x404850);
    // Setting the background does not repaint the root, so it is cleared as well.
    XClearWindow(desk->probe, DefaultRootWindow(desk->probe));
    XWarpPointer(desk->probe, None, DefaultRootWindow(desk->probe), 0, 0, 0, 0, 1, 1);
    XSync(desk->probe, False);
    // The pid and the dpi in the name keep the two desktops, and benches running at the same time,
    // apart.
    desk->home = std::filesystem::temp_directory_path() / ("settings_bench_" + std::to_string(getpid()) + "_" +
                                                            std::to_string(dpi));
    std::filesystem::create_directories(desk->home);
    return desk;
}

// A failed start leaves the slot empty, so the next call tries again. The static map ends the
// desktops when the process exits.
Desktop* desktop(int dpi) {
    static std::map<int, std::unique_ptr<Desktop>> desktops;
    auto& slot = desktops[dpi];
    if (!slot) slot = start_desktop(dpi);
    return slot.get();
}

// XGetClassHint allocates both strings, so the comparison is finished before they are freed.
bool is_settings_window(Display* d, Window w) {
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint)) return false;
    const bool match = hint.res_class && std::strcmp(hint.res_class, "lumenkite-settings") == 0;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return match;
}

// The settings window among the window manager's clients.
Window find_window(Display* d) {
    Atom list = XInternAtom(d, "_NET_CLIENT_LIST", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(d, DefaultRootWindow(d), list, 0, 1024, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        // Xlib returns 32-bit properties as an array of longs, also where long has 64 bits, so the
        // data can be read as Window values.
        const auto* windows = reinterpret_cast<const Window*>(data);
        for (unsigned long i = 0; i < count && !found; ++i) {
            if (is_settings_window(d, windows[i])) found = windows[i];
        }
        XFree(data);
    }
    return found;
}

// Xlib's default handler ends the process on an error. With this one, a window that vanishes
// between two calls only makes the call fail, and the polling goes on.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

// The colour button's red anywhere in the window's top rows.
bool frame_shown(Display* d, Window w, int rows) {
    XWindowAttributes attrs{};
    // XGetImage on a window that is not viewable is an X error, as is asking for rows beyond its
    // height, hence the limit below.
    if (!XGetWindowAttributes(d, w, &attrs) || attrs.map_state != IsViewable) return false;
    const int h = std::min(rows, attrs.height);
    XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(h), AllPlanes,
                              ZPixmap);
    if (!image) return false;
    bool red = false;
    for (int y = 0; y < h && !red; ++y) {
        for (int x = 0; x < attrs.width && !red; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            const int r = static_cast<int>((p >> 16) & 0xFF), g = static_cast<int>((p >> 8) & 0xFF),
                      b = static_cast<int>(p & 0xFF);
            // Each channel may differ by 3 from (230, 50, 50): (228, 52, 50) counts, (226, 50, 50)
            // does not.
            red = std::abs(r - 230) <= 3 && std::abs(g - 50) <= 3 && std::abs(b - 50) <= 3;
        }
    }
    XDestroyImage(image);
    return red;
}

void BM_SettingsFirstFrame(benchmark::State& state) {
    const int dpi = static_cast<int>(state.range(0));
    Desktop* desk = desktop(dpi);
    if (!desk) {
        state.SkipWithError("Xvfb or openbox did not start");
        return;
    }
    XSetErrorHandler(ignore_errors);
    // The searched rows grow with the scale: 100 at 96 dpi, 150 at 144.
    const int rows = 100 * dpi / 96;
    const std::vector<std::string> env = {"DISPLAY=" + desk->display, "HOME=" + desk->home,
                                          "XDG_CONFIG_HOME=" + desk->home + "/.config"};
    double rss = 0, idle_cpu = 0;
    for (auto _ : state) {
        // The clock starts before the spawn, so creating the process is part of the time.
        const Clock::time_point start = Clock::now();
        const pid_t child = spawn({bench::executable(), "settings"}, env);
        double seconds = -1;
        Window w = 0;
        while (child > 0 && Clock::now() - start < std::chrono::seconds(10)) {
            // Once found, the window id is kept, and later polls only look at its pixels.
            if (!w) w = find_window(desk->probe);
            if (w && frame_shown(desk->probe, w, rows)) {
                seconds = std::chrono::duration<double>(Clock::now() - start).count();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Lets the work that follows the first frame finish before memory and idle CPU are read.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        rss = child > 0 ? bench::resident_mb(child) : 0;
        const double before = bench::cpu_seconds(child);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        // The difference covers only the 2 s wait: 0.02 s more CPU time gives 20 ms. It moves in
        // steps of the kernel's clock tick.
        idle_cpu = (bench::cpu_seconds(child) - before) * 1000.0;
        if (child > 0) {
            kill(child, SIGTERM);
            waitpid(child, nullptr, 0);
        }
        // Checked after the child has been ended, so that a run without a frame leaves no process
        // behind.
        if (seconds < 0) {
            state.SkipWithError("the window never drew a frame");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["rss_mb"] = rss;
    state.counters["idle_cpu_ms"] = idle_cpu;
}

} // namespace

// Each repetition is one launch, so the minimum is taken over ten separate starts for each dpi.
BENCHMARK(BM_SettingsFirstFrame)
    ->ArgName("dpi")
    ->Arg(96)
    ->Arg(144)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(10)
    ->ComputeStatistics("min", bench::minimum);

int main(int argc, char** argv) { return run_interleaved_benchmarks(argc, argv); }
