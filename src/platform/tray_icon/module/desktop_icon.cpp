// The notification-area icon of the desktop: a StatusNotifierItem while a
// watcher is on the session bus, else an XEmbed tray icon through GTK.
#include <gio/gio.h>

#include "platform/tray_icon/module/module_parts.hpp"
#include "platform/tray_icon/module/status_notifier.hpp"

namespace {

constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";

class DesktopIcon : public NotificationIcon {
public:
    DesktopIcon(TrayIconAttributes attributes, IconCallbacks callbacks, GtkModuleLoader load_gtk)
        : menu_(std::move(attributes.menu)), image_(std::move(attributes.image)),
          tooltip_(std::move(attributes.tooltip)), callbacks_(std::move(callbacks)), load_gtk_(load_gtk) {}

    ~DesktopIcon() override {
        if (watch_) g_bus_unwatch_name(watch_);
        xembed_.reset();
        item_.reset();
        if (bus_) g_object_unref(bus_);
    }
    DesktopIcon(const DesktopIcon&) = delete;
    DesktopIcon& operator=(const DesktopIcon&) = delete;

    Result<void> show() {
        GError* error = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        std::string bus_problem;
        if (bus_) {
            // Losing the bus must not end the tray: the XEmbed icon can go on.
            g_dbus_connection_set_exit_on_close(bus_, FALSE);
            auto item = StatusNotifierItem::create(bus_, menu_, image_, tooltip_, callbacks_);
            if (item) {
                item_ = std::move(*item);
                // Tells us about the watcher now and whenever it comes or goes.
                watch_ = g_bus_watch_name_on_connection(bus_, WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                        on_watcher_appeared, on_watcher_vanished, this, nullptr);
                return {};
            }
            bus_problem = item.error().message;
        } else {
            bus_problem = std::string("cannot connect to the session bus: ") + error->message;
            g_error_free(error);
        }
        Result<const GtkModule*> gtk = xembed_gtk();
        if (!gtk) return fail(bus_problem + "; " + gtk.error().message);
        start_fallback();
        return {};
    }

    Result<void> set_image(TrayIconImage image) override {
        image_ = std::move(image);
        if (item_) item_->set_image(image_);
        if (xembed_) xembed_->set_image(image_);
        return {};
    }

    Result<void> set_tooltip(std::string tooltip) override {
        tooltip_ = std::move(tooltip);
        if (item_) item_->set_tooltip(tooltip_);
        if (xembed_) xembed_->set_tooltip(tooltip_);
        return {};
    }

    void set_checked(const std::string& item_id, bool checked) override {
        for (MenuItem& item : menu_.items) {
            if (item.id == item_id) item.checked = checked;
        }
        if (item_) item_->set_checked(item_id, checked);
        if (xembed_) xembed_->set_checked(item_id, checked);
    }

private:
    // Loads GTK and starts it for the XEmbed icon, once; fails with the reason.
    Result<const GtkModule*> xembed_gtk() {
        Result<const GtkModule*> gtk = load_gtk_();
        if (gtk && !(*gtk)->start_for_tray_icon()) return fail("cannot open the X display");
        return gtk;
    }

    // GTK is loaded here first, so an item whose watcher is there never maps it.
    void start_fallback() {
        if (xembed_) return;
        Result<const GtkModule*> gtk = xembed_gtk();
        if (gtk) xembed_ = (*gtk)->make_tray_icon(menu_, image_, tooltip_, callbacks_);
    }

    static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
        auto* icon = static_cast<DesktopIcon*>(self);
        // Also when a restarted watcher has forgotten us.
        icon->item_->register_with_watcher();
        icon->xembed_.reset();
    }

    static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
        static_cast<DesktopIcon*>(self)->start_fallback();
    }

    TrayMenu menu_; // with the current marks, for an XEmbed menu made later
    TrayIconImage image_;
    std::string tooltip_;
    IconCallbacks callbacks_;
    GtkModuleLoader load_gtk_;
    GDBusConnection* bus_ = nullptr;
    guint watch_ = 0;
    std::unique_ptr<StatusNotifierItem> item_;
    std::unique_ptr<GtkTrayIcon> xembed_;
};

} // namespace

Result<std::unique_ptr<NotificationIcon>> build_session_icon(TrayIconAttributes attributes, IconCallbacks callbacks,
                                                             GtkModuleLoader load_gtk) {
    auto icon = std::make_unique<DesktopIcon>(std::move(attributes), std::move(callbacks), load_gtk);
    auto shown = icon->show();
    if (!shown) return fail(std::move(shown).error());
    return std::unique_ptr<NotificationIcon>(std::move(icon));
}
