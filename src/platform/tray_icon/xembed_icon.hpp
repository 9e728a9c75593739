#pragma once
// The icon in an XEmbed system tray through GTK 3's status icon, for desktops
// whose panel has no StatusNotifierItem watcher.
#include <map>
#include <memory>
#include <string>

#include "platform/tray_icon/notification_icon.hpp"

typedef struct _GtkStatusIcon GtkStatusIcon;
typedef struct _GtkWidget GtkWidget;

// Initialises GTK on first use; false when there is no X display to open.
bool xembed_available();

class XEmbedIcon {
public:
    // Needs xembed_available().
    XEmbedIcon(const TrayMenu& menu, const TrayIconImage& image, const std::string& tooltip, IconCallbacks callbacks);
    ~XEmbedIcon();
    XEmbedIcon(const XEmbedIcon&) = delete;
    XEmbedIcon& operator=(const XEmbedIcon&) = delete;

    void set_image(const TrayIconImage& image);
    void set_tooltip(const std::string& tooltip);
    void set_checked(const std::string& item_id, bool checked);

private:
    static int on_button_event(GtkStatusIcon* icon, void* event, void* self);
    static void on_popup_menu(GtkStatusIcon* icon, unsigned button, unsigned time, void* self);
    static void on_item_activate(GtkWidget* item, void* self);

    GtkStatusIcon* status_icon_ = nullptr;
    GtkWidget* menu_ = nullptr;
    std::map<std::string, GtkWidget*> items_;
    IconCallbacks callbacks_;
};
