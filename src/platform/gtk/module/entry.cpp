// The one name lumenkite-gtk.so exports; gtk_module() looks it up.
#include "platform/gtk/module/module_parts.hpp"

extern "C" __attribute__((visibility("default"))) const GtkModule* lumenkite_gtk_module() {
    static const GtkModule module{GTK_MODULE_VERSION, run_file_chooser, start_gtk_for_status_icon, make_status_icon};
    return &module;
}
