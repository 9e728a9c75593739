#pragma once
// Our GTK code: the save dialog and the XEmbed tray icon, built as the module
// lumenkite-gtk.so beside the executable and opened on first use. Linked in,
// GTK cost every process about 10 ms before main and 7 MB resident, though
// few of them show either.
#include <memory>
#include <optional>
#include <string>

#include "platform/dialog/save_dialog.hpp"
#include "platform/tray_icon/notification_icon.hpp"
#include "result.hpp"

// An icon in an XEmbed system tray (GTK 3's status icon) with its menu.
class GtkTrayIcon {
public:
    virtual ~GtkTrayIcon() = default;
    virtual void set_image(const TrayIconImage& image) = 0;
    virtual void set_tooltip(const std::string& tooltip) = 0;
    virtual void set_checked(const std::string& item_id, bool checked) = 0;
};

// What the module offers. Both sides come from one build, so C++ types pass.
struct GtkModule {
    int version; // GTK_MODULE_VERSION
    // As run_save_dialog.
    std::optional<std::string> (*run_save_dialog)(const SaveDialogOptions& options);
    // Starts GTK for the tray icon once; false when there is no X display.
    bool (*start_for_tray_icon)();
    // Needs start_for_tray_icon().
    std::unique_ptr<GtkTrayIcon> (*make_tray_icon)(const TrayMenu& menu, const TrayIconImage& image,
                                                   const std::string& tooltip, IconCallbacks callbacks);
};

// Changes whenever GtkModule or a type it passes changes.
constexpr int GTK_MODULE_VERSION = 1;
constexpr char GTK_MODULE_FILE[] = "lumenkite-gtk.so";
// extern "C" const GtkModule* lumenkite_gtk_module();
constexpr char GTK_MODULE_ENTRY[] = "lumenkite_gtk_module";

// The module, opened on the first call (see own_module.hpp) and kept for the
// life of the process. Fails with the loader's reason; the failure is kept.
Result<const GtkModule*> gtk_module();
