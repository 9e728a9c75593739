/*
 * Starts a new capture in a child process and hides the window meanwhile. The menu builds the
 * arguments, start_capture_child launches the child and minimises the window, and a detached
 * thread waits for the child's first output line or its end. That thread then brings the window
 * back through its remote handle and reaps the child.
 */
#include "editor/mod/new_capture.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <imgui.h>

void new_capture_menu(EditorApp& app, Gui& gui) {
    if (ImGui::Button("Area")) {
        start_new_capture(app, gui, "area");
        ImGui::CloseCurrentPopup();
    }
    if (ImGui::Button("Full screen")) {
        start_new_capture(app, gui, "screen");
        ImGui::CloseCurrentPopup();
    }
}

std::vector<std::string> new_capture_args(const std::string& mode, uint64_t delay) {
    return {"capture", "--mode", mode, "--delay", std::to_string(delay), "--settle", "700"};
}

// A failure to find the program or to start it ends up in the status line; the menu closes its
// popup either way.
void start_new_capture(EditorApp& app, Gui& gui, const std::string& mode) {
    auto program = current_executable_path();
    Result<void> started = program ? start_capture_child(*program, new_capture_args(mode, app.delay), gui)
                                   : Result<void>(fail(std::move(program).error()));
    if (!started) app.status_message = "Cannot start capture: " + started.error().message;
}

namespace {

void* watcher_thread(void* arg) {
    std::unique_ptr<CaptureWatcher> watcher(static_cast<CaptureWatcher*>(arg));
    watch_capture_child(std::move(*watcher));
    return nullptr;
}

} // namespace

Result<void> start_capture_child(const std::string& program, const std::vector<std::string>& args, Gui& gui) {
    auto child = start_process(program, args, ChildOutput::Pipe);
    if (!child) return fail(std::move(child).error());
    // Sent after the child has started, so a failed start leaves the window and its error message
    // in view.
    gui.send(WindowCommand{WindowCommandKind::Minimise});

    // Ownership passes to the new thread, which frees the watcher; it is deleted here only when no
    // thread was created.
    auto* watcher = new CaptureWatcher{*child, gui.remote()};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Detached because nothing joins the thread.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int error = pthread_create(&thread, &attr, watcher_thread, watcher);
    pthread_attr_destroy(&attr);
    if (error != 0) {
        // Without its watcher the window would stay minimised for good.
        drop_capture_watcher(*watcher);
        delete watcher;
        std::fprintf(stderr, "lumenkite: cannot start the capture watcher: %s\n", system_error(error).message.c_str());
        std::abort();
    }
    return {};
}

void watch_capture_child(CaptureWatcher watcher) {
    // Any line counts, and so does the end of the stream: a child that failed
    // before grabbing writes nothing and ends.
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(watcher.child.stdout_fd, buffer, sizeof buffer);
        // A signal merely interrupted the read, so try again; other errors end the wait like the
        // end of the stream.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bool line_end = false;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') line_end = true;
        }
        if (line_end) break;
    }
    close(watcher.child.stdout_fd);
    // Marked closed so that drop_capture_watcher cannot close the same number again.
    watcher.child.stdout_fd = -1;

    watcher.window->send(WindowCommand{WindowCommandKind::Restore});
    watcher.window->send(WindowCommand{WindowCommandKind::Focus});
    watcher.window->request_repaint();

    // Reaped after the window is back, since the child may run on long after its first line.
    reap_child(watcher.child);
    watcher.child = ChildProcess{};
    drop_capture_watcher(watcher);
}

void drop_capture_watcher(CaptureWatcher& watcher) {
    for (int* fd : {&watcher.child.stdin_fd, &watcher.child.stdout_fd, &watcher.child.stderr_fd}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    watcher.window.reset();
}
