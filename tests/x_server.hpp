/*
 * Starts child processes for tests that need an X display and ends them with the object. Call
 * start first: it reads the display number from a pipe and sets DISPLAY, which later children and
 * XOpenDisplay(nullptr) rely on. Both start methods go through spawn, which notes the process ids
 * that stop needs.
 */
#pragma once
// A private Xvfb (and optionally openbox) for one test process, on a display
// number that the server picks itself.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class XServer {
public:
    XServer() = default;
    // A copy would signal and wait for the same process ids a second time.
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer() { stop(); }

    // Starts Xvfb (with any further server options) and points DISPLAY at it;
    // false when it does not come up.
    bool start(const std::string& screen = "640x480x24", const std::vector<std::string>& extra = {}) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        // pipe leaves its descriptors inheritable, so the child can write to this number.
        std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-noreset", "-nolisten", "tcp"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_t pid = spawn(args, fds[0]);
        // With this end still open here, the read loop would never see the end of the pipe if Xvfb
        // quit early.
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        // An empty number means Xvfb ended before naming a display. Its id is already noted, so
        // stop still reaps it.
        if (pid < 0 || number.empty()) return false;
        display_ = ":" + number;
        setenv("DISPLAY", display_.c_str(), 1);
        return true;
    }

    // Starts openbox and waits until it manages the screen.
    bool start_window_manager() {
        if (spawn({"openbox", "--sm-disable"}, -1) < 0) return false;
        Display* display = XOpenDisplay(display_.c_str());
        if (display == nullptr) return false;
        // Window managers following EWMH set this property on the root window once they run.
        Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        bool up = false;
        // Up to 200 tries 25 ms apart, about 5 seconds.
        for (int i = 0; i < 200 && !up; ++i) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType, &type,
                               &format, &count, &after, &data);
            if (data) XFree(data);
            up = count > 0;
            if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        XCloseDisplay(display);
        return up;
    }

    const std::string& display() const { return display_; }

    void stop() {
        // Last started first: the window manager before its server.
        for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
            kill(*it, SIGTERM);
            waitpid(*it, nullptr, 0);
        }
        // Makes a second call harmless, such as the destructor's after an explicit stop.
        pids_.clear();
    }

private:
    // Returns -1 on failure; a negative close_in_child means there is nothing to close.
    pid_t spawn(const std::vector<std::string>& args, int close_in_child) {
        std::vector<char*> argv;
        // The pointers borrow from args, which outlives the call; exec-style functions take char*
        // but leave the text alone.
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (close_in_child >= 0) posix_spawn_file_actions_addclose(&actions, close_in_child);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawnp returns the error number itself, so any non-zero value is a failure and no
        // id is noted.
        if (rc != 0) return -1;
        pids_.push_back(pid);
        return pid;
    }

    std::string display_;
    std::vector<pid_t> pids_;
};
