#pragma once
// The parts of lumenkite-gtk.so that its entry point hands out.
#include "platform/gtk/gtk_module.hpp"

// GTK's save-file dialog, run modally.
std::optional<std::string> run_file_chooser(const SaveDialogOptions& options);

// GTK 3's status icon in an XEmbed tray.
bool start_gtk_for_status_icon();
std::unique_ptr<GtkTrayIcon> make_status_icon(const TrayMenu& menu, const TrayIconImage& image,
                                              const std::string& tooltip, IconCallbacks callbacks);
