/*
 * Starts the tray's worker processes. The argument lists and the failure line come from functions
 * of their own, which start nothing, and spawn_worker joins them to the process calls. A worker
 * shares the tray's output streams, and the tray does not wait for its result.
 */
#include "platform/tray_icon/workers.hpp"

#include <cstdio>

#include "platform/process.hpp"

std::vector<std::string> capture_worker_args(uint32_t delay, const std::string& mode) {
    return {"capture", "--mode", mode, "--delay", std::to_string(delay)};
}

std::vector<std::string> settings_worker_args() { return {"settings"}; }

// Arguments are quoted but not escaped: a capture of "area" with delay 3 is shown as ["capture",
// "--mode", "area", "--delay", "3"].
std::string worker_start_failure_line(const std::vector<std::string>& args, const Error& error) {
    std::string line = "lumenkite: cannot start worker [";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) line += ", ";
        line += '"' + args[i] + '"';
    }
    return line + "]: " + error.message + "\n";
}

void spawn_worker(const std::vector<std::string>& args) {
    auto child = start_own_executable(args, ChildOutput::Inherit);
    if (!child) {
        std::string line = worker_start_failure_line(args, child.error());
        size_t ignored = fwrite(line.data(), 1, line.size(), stderr);
        (void)ignored;
        return;
    }
    // Hands over the reaping, so the event loop is not held up until the worker exits.
    reap_child_detached(*child);
}

void spawn_capture_worker(uint32_t delay, const std::string& mode) { spawn_worker(capture_worker_args(delay, mode)); }

void spawn_settings_worker() { spawn_worker(settings_worker_args()); }
