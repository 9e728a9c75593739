#pragma once
// Xlib's default error handler ends the process; while a trap is alive,
// protocol errors are recorded instead and read back with take_error.
#include <X11/Xlib.h>

#include <optional>
#include <string>

class XErrorTrap {
public:
    XErrorTrap();
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits for the server to answer everything sent so far, then returns the
    // first error recorded since the previous call, as text, and clears it.
    std::optional<std::string> take_error(Display* display);

private:
    XErrorHandler previous_;
};
