#pragma once
// The tray's GLib side: its main loop, the StatusNotifierItem on the session
// bus and the XEmbed fallback. It is the module lumenkite-tray.so beside the
// executable, opened by the tray alone, so that captures and the settings
// window load no GLib, GIO or dbusmenu before main.
#include <memory>
#include <optional>

#include "platform/gtk/gtk_module.hpp"
#include "platform/tray_icon/tray_loop.hpp"

using GtkModuleLoader = Result<const GtkModule*> (*)();

// What the module offers; the functions of tray_loop.hpp and
// build_desktop_icon pass on to it.
struct TrayModule {
    int version; // TRAY_MODULE_VERSION
    std::shared_ptr<TrayLoop> (*create_tray_loop)();
    std::optional<TrayUserEvent> (*post_tray_event)(const TrayLoopProxy& proxy, TrayUserEvent event);
    int (*run_tray_loop)(const std::shared_ptr<TrayLoop>& loop, TrayLoopHandler handler);
    // The icon reports to `callbacks`; the XEmbed icon takes GTK from `load_gtk`.
    Result<std::unique_ptr<NotificationIcon>> (*build_desktop_icon)(TrayIconAttributes attributes,
                                                                    IconCallbacks callbacks, GtkModuleLoader load_gtk);
};

// Changes whenever TrayModule or a type it passes changes.
constexpr int TRAY_MODULE_VERSION = 1;
constexpr char TRAY_MODULE_FILE[] = "lumenkite-tray.so";
// extern "C" const TrayModule* lumenkite_tray_module();
constexpr char TRAY_MODULE_ENTRY[] = "lumenkite_tray_module";

// The module, opened on the first call (see own_module.hpp) and kept for the
// life of the process. Fails with the loader's reason; the failure is kept.
Result<const TrayModule*> tray_module();
