/*
 * Forwards the request to the GTK module; a module that fails to load is reported on stderr and
 * looks like a cancel.
 */
#include "platform/dialog/save_dialog.hpp"

#include <cstdio>

#include "platform/gtk/gtk_module.hpp"

std::optional<std::string> run_save_dialog(const SaveDialogOptions& options) {
    Result<const GtkModule*> gtk = gtk_module();
    if (!gtk) {
        std::fprintf(stderr, "lumenkite: cannot show the save dialog: %s\n", gtk.error().message.c_str());
        return std::nullopt;
    }
    return (*gtk)->run_save_dialog(options);
}
