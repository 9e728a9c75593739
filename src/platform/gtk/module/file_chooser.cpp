// Save as…: GTK's native file chooser.
#include <gtk/gtk.h>

#include <clocale>
#include <string>

#include "platform/gtk/module/module_parts.hpp"

namespace {

// GTK is brought up on the first dialog only; a failed start is not retried,
// since the display it looked for does not come back within this process.
bool gtk_ready() {
    static const bool ready = [] {
        // GTK takes the user's locale for its texts; numbers elsewhere in the
        // process (the GUI's sliders, printf) stay as they were.
        std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
        bool started = gtk_init_check(nullptr, nullptr);
        std::setlocale(LC_NUMERIC, numeric.c_str());
        return started;
    }();
    return ready;
}

// Lets GTK unmap the closed dialog before the caller's window draws again.
void drain_gtk_events() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

} // namespace

std::optional<std::string> run_file_chooser(const SaveDialogOptions& options) {
    if (!gtk_ready()) return std::nullopt;

    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // A folder that does not exist leaves GTK's own start folder.
    gtk_file_chooser_set_current_folder(chooser, options.start_folder.c_str());
    gtk_file_chooser_set_current_name(chooser, options.default_name.c_str());
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, options.filter_name.c_str());
    gtk_file_filter_add_pattern(filter, options.filter_pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter); // takes the floating reference

    std::optional<std::string> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* path = gtk_file_chooser_get_filename(chooser)) {
            chosen = path;
            g_free(path);
        }
    }
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
    g_object_unref(dialog);
    drain_gtk_events();
    return chosen;
}
