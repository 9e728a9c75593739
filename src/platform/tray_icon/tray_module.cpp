/*
 * Opens the tray module and hands out its function table, or the reason it could not be loaded.
 */
#include "platform/tray_icon/tray_module.hpp"

#include "platform/own_module.hpp"

Result<const TrayModule*> tray_module() {
    // The initialiser runs once, even when several threads race to the first call.
    static const Result<const TrayModule*> loaded = []() -> Result<const TrayModule*> {
        Result<const void*> table = open_own_module(TRAY_MODULE_FILE, TRAY_MODULE_ENTRY, TRAY_MODULE_VERSION);
        if (!table) return fail("cannot load the tray's desktop services: " + table.error().message);
        return static_cast<const TrayModule*>(*table);
    }();
    return loaded;
}
