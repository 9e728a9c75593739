/*
 * Installs Xlib error handlers that note a failure in file-level variables, which take_error turns
 * into text. Constructing a trap clears both records, and destroying it puts back the handlers it
 * found. A protocol error is cleared once read, while a lost connection stays set until the next
 * trap.
 */
#include "platform/x11/x_error_trap.hpp"

namespace {

// Only the first error counts: later ones are usually its consequences.
struct Recorded {
    bool set = false;
    int code = 0;
    int request = 0;
    int minor = 0;
};
Recorded recorded;
bool connection_lost = false;

int record_error(Display*, XErrorEvent* event) {
    if (!recorded.set) recorded = Recorded{true, event->error_code, event->request_code, event->minor_code};
    return 0;
}

// Replaces Xlib's "XIO: fatal IO error" report; the failure reaches the
// caller as an error instead.
int record_io_error(Display*) {
    connection_lost = true;
    return 0;
}

void keep_running(Display*, void*) { connection_lost = true; }

} // namespace

XErrorTrap::XErrorTrap()
    : previous_(XSetErrorHandler(record_error)), previous_io_(XSetIOErrorHandler(record_io_error)) {
    recorded = Recorded{};
    connection_lost = false;
}

XErrorTrap::~XErrorTrap() {
    XSetIOErrorHandler(previous_io_);
    XSetErrorHandler(previous_);
}

void XErrorTrap::survive_lost_connection(Display* display) { XSetIOErrorExitHandler(display, keep_running, nullptr); }

std::optional<std::string> XErrorTrap::take_error(Display* display) {
    // Errors arrive asynchronously, so the sync brings in those of requests already sent. It may
    // itself discover that the connection is gone, hence the second test.
    if (!connection_lost) XSync(display, False);
    if (connection_lost) return std::string("the connection to the X server was lost");
    if (!recorded.set) return std::nullopt;
    const Recorded error = recorded;
    recorded = Recorded{};
    char text[256] = {};
    XGetErrorText(display, error.code, text, sizeof text);
    return "X error " + std::string(text) + " (request " + std::to_string(error.request) + "." +
           std::to_string(error.minor) + ")";
}
