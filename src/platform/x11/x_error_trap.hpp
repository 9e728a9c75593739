#pragma once
// Xlib's default handlers end the process on a protocol error and on a lost
// connection; while a trap is alive both are recorded instead and read back
// with take_error.
#include <X11/Xlib.h>

#include <optional>
#include <string>

class XErrorTrap {
public:
    XErrorTrap();
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Keeps a lost connection to `display` from ending the process: the Xlib
    // call that met it returns, and so does every later one on `display`.
    static void survive_lost_connection(Display* display);

    // Waits for the server to answer everything sent so far, then returns the
    // first error recorded since the previous call, as text, and clears it.
    // A lost connection stays reported.
    std::optional<std::string> take_error(Display* display);

private:
    XErrorHandler previous_;
    XIOErrorHandler previous_io_;
};
