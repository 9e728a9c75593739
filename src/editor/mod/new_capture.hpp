#pragma once
// "New screenshot": a further capture in a child process of our own
// executable, with this window minimised until the child has grabbed.
#include <memory>
#include <string>
#include <vector>

#include "editor/mod/editor_app.hpp"
#include "platform/process.hpp"

// The popup's two entries, "Area" and "Full screen".
void new_capture_menu(EditorApp& app, Gui& gui);

// mode: "area" or "screen".
void start_new_capture(EditorApp& app, Gui& gui, const std::string& mode);

// The child's arguments: the capture command with our delay and a 700 ms settle.
std::vector<std::string> new_capture_args(const std::string& mode, uint64_t delay);

// What the watcher thread owns: the child and a way back to the window.
struct CaptureWatcher {
    ChildProcess child;
    std::shared_ptr<GuiRemote> window;
};

// Starts `program` with `args` and a watcher thread; minimises the window.
Result<void> start_capture_child(const std::string& program, const std::vector<std::string>& args, Gui& gui);

// The watcher thread's body: one line (or the end) of the child's output
// brings the window back; then it waits for the child and releases it all.
void watch_capture_child(CaptureWatcher watcher);
void drop_capture_watcher(CaptureWatcher& watcher);
