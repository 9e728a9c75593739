#pragma once
// The icon as a StatusNotifierItem on the session bus, with its menu exported
// over com.canonical.dbusmenu.
#include <gio/gio.h>
#include <libdbusmenu-glib/server.h>

#include <functional>
#include <map>
#include <string>

#include "platform/tray_icon/notification_icon.hpp"

class StatusNotifierItem {
public:
    // Exports the item and its menu on `bus` and asks for the item's bus name.
    static Result<std::unique_ptr<StatusNotifierItem>> create(GDBusConnection* bus, const TrayMenu& menu,
                                                              const TrayIconImage& image, const std::string& tooltip,
                                                              IconCallbacks callbacks);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    const std::string& bus_name() const { return bus_name_; }
    // Tells the watcher now on the bus about the item.
    void register_with_watcher();
    void set_image(const TrayIconImage& image);
    void set_tooltip(const std::string& tooltip);
    void set_checked(const std::string& item_id, bool checked);

private:
    StatusNotifierItem() = default;
    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* property, GError** error, gpointer self);
    static void on_item_activated(DbusmenuMenuitem* item, guint timestamp, gpointer self);
    void emit(const char* signal);

    GDBusConnection* bus_ = nullptr;
    guint registration_ = 0;
    guint name_owner_ = 0;
    std::string bus_name_;
    TrayIconImage image_;
    std::string tooltip_;
    IconCallbacks callbacks_;
    DbusmenuServer* menu_server_ = nullptr;
    DbusmenuMenuitem* menu_root_ = nullptr;
    std::map<std::string, DbusmenuMenuitem*> menu_items_;
};
