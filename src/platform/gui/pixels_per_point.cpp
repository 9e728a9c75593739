/*
 * Reads Xft.dpi from an X resource string and divides it by 96, falling back to 1.0 at each
 * failure.
 */
#include "platform/gui/pixels_per_point.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <X11/Xlib.h>
#include <X11/Xresource.h>

float pixels_per_point_from_resources(const char* resources) {
    if (!resources) return 1.0f;
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(resources);
    if (!db) return 1.0f;
    float ppp = 1.0f;
    char* type = nullptr;
    XrmValue value{};
    if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && type && std::strcmp(type, "String") == 0 &&
        value.addr) {
        char* end = nullptr;
        double dpi = std::strtod(value.addr, &end);
        // 144 gives 1.5. `end` still at the start means that no number was read.
        if (end != value.addr && std::isfinite(dpi) && dpi > 0) ppp = static_cast<float>(dpi / 96.0);
    }
    // Destroyed only after parsing, because `value.addr` points into the database.
    XrmDestroyDatabase(db);
    return ppp;
}

float system_pixels_per_point() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1.0f;
    float ppp = pixels_per_point_from_resources(XResourceManagerString(display));
    XCloseDisplay(display);
    return ppp;
}
