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

int record_error(Display*, XErrorEvent* event) {
    if (!recorded.set) recorded = Recorded{true, event->error_code, event->request_code, event->minor_code};
    return 0;
}

} // namespace

XErrorTrap::XErrorTrap() : previous_(XSetErrorHandler(record_error)) { recorded = Recorded{}; }

XErrorTrap::~XErrorTrap() { XSetErrorHandler(previous_); }

std::optional<std::string> XErrorTrap::take_error(Display* display) {
    XSync(display, False);
    if (!recorded.set) return std::nullopt;
    const Recorded error = recorded;
    recorded = Recorded{};
    char text[256] = {};
    XGetErrorText(display, error.code, text, sizeof text);
    return "X error " + std::string(text) + " (request " + std::to_string(error.request) + "." +
           std::to_string(error.minor) + ")";
}
