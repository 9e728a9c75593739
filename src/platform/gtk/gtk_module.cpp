/*
 * Opens the GTK module under a function-local static, so concurrent first calls load it once and
 * later calls get the stored result.
 */
#include "platform/gtk/gtk_module.hpp"

#include "platform/own_module.hpp"

Result<const GtkModule*> gtk_module() {
    static const Result<const GtkModule*> loaded = []() -> Result<const GtkModule*> {
        Result<const void*> table = open_own_module(GTK_MODULE_FILE, GTK_MODULE_ENTRY, GTK_MODULE_VERSION);
        if (!table) return fail("cannot load GTK: " + table.error().message);
        return static_cast<const GtkModule*>(*table);
    }();
    return loaded;
}
