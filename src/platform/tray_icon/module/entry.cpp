// The one name lumenkite-tray.so exports; tray_module() looks it up.
#include "platform/tray_icon/module/module_parts.hpp"

extern "C" __attribute__((visibility("default"))) const TrayModule* lumenkite_tray_module() {
    static const TrayModule module{TRAY_MODULE_VERSION, create_glib_loop, post_glib_event, run_glib_loop,
                                   build_session_icon};
    return &module;
}
