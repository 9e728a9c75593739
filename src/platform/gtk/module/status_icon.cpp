// The icon in an XEmbed system tray through GTK 3's status icon, for desktops
// whose panel has no StatusNotifierItem watcher.

// GtkStatusIcon is deprecated, yet it is GTK 3's only XEmbed tray icon.
#define GDK_DISABLE_DEPRECATION_WARNINGS
#include <gtk/gtk.h>

#include <map>

#include "platform/gtk/module/module_parts.hpp"

namespace {

// Each clickable menu item carries its id under this key, where on_item_activate finds it.
constexpr const char* ITEM_ID_KEY = "lumenkite-item-id";

// g_bytes_new copies the pixels, so image may go away afterwards, and the pixbuf holds its own
// reference to the copy. Rows are tightly packed RGBA: a width of 22 means 88 bytes each. The
// caller owns the returned reference.
GdkPixbuf* pixbuf_of(const TrayIconImage& image) {
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                  static_cast<int>(image.height), static_cast<int>(image.width * 4));
    g_bytes_unref(bytes);
    return pixbuf;
}

// Joins a GtkStatusIcon and a GtkMenu to the caller's callbacks. GTK's signals carry this object's
// address as plain user data, so it must not be copied, and its destructor has to disconnect them.
class StatusIcon : public GtkTrayIcon {
public:
    StatusIcon(const TrayMenu& menu, const TrayIconImage& image, const std::string& tooltip, IconCallbacks callbacks);
    ~StatusIcon() override;
    StatusIcon(const StatusIcon&) = delete;
    StatusIcon& operator=(const StatusIcon&) = delete;

    void set_image(const TrayIconImage& image) override;
    void set_tooltip(const std::string& tooltip) override;
    void set_checked(const std::string& item_id, bool checked) override;

private:
    static gboolean on_button_event(GtkStatusIcon* icon, GdkEventButton* button, gpointer self);
    static void on_popup_menu(GtkStatusIcon* icon, guint button, guint time, gpointer self);
    static void on_item_activate(GtkWidget* item, gpointer self);

    GtkStatusIcon* status_icon_ = nullptr;
    GtkWidget* menu_ = nullptr;
    // Borrowed pointers: the items belong to menu_ and die with it.
    std::map<std::string, GtkWidget*> items_;
    IconCallbacks callbacks_;
};

StatusIcon::StatusIcon(const TrayMenu& menu, const TrayIconImage& image, const std::string& tooltip,
                       IconCallbacks callbacks)
    : callbacks_(std::move(callbacks)) {
    menu_ = gtk_menu_new();
    // Turns the menu's floating reference into one held here, which the destructor gives back.
    g_object_ref_sink(menu_);
    for (const MenuItem& entry : menu.items) {
        GtkWidget* item = nullptr;
        if (entry.kind == MenuItemKind::Separator) {
            item = gtk_separator_menu_item_new();
        } else if (entry.kind == MenuItemKind::Check) {
            item = gtk_check_menu_item_new_with_label(entry.text.c_str());
            // Set before the handler is connected, so the initial mark is not reported as a click.
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
        } else {
            item = gtk_menu_item_new_with_label(entry.text.c_str());
        }
        gtk_widget_set_sensitive(item, entry.enabled);
        if (entry.kind != MenuItemKind::Separator) {
            // The item owns this copy of the id and frees it with itself, so the TrayMenu need not
            // outlive the constructor.
            g_object_set_data_full(G_OBJECT(item), ITEM_ID_KEY, g_strdup(entry.id.c_str()), g_free);
            g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), this);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
        items_[entry.id] = item;
    }
    gtk_widget_show_all(menu_);

    GdkPixbuf* pixbuf = pixbuf_of(image);
    status_icon_ = gtk_status_icon_new_from_pixbuf(pixbuf);
    // The status icon keeps its own reference to the pixbuf, so ours can go at once.
    g_object_unref(pixbuf);
    gtk_status_icon_set_title(status_icon_, "Lumenkite");
    gtk_status_icon_set_name(status_icon_, "lumenkite");
    gtk_status_icon_set_tooltip_text(status_icon_, tooltip.c_str());
    // The capture starts on the release: "activate" would fire on the press.
    g_signal_connect(status_icon_, "button-press-event", G_CALLBACK(on_button_event), this);
    g_signal_connect(status_icon_, "button-release-event", G_CALLBACK(on_button_event), this);
    g_signal_connect(status_icon_, "popup-menu", G_CALLBACK(on_popup_menu), this);
}

// Handlers go first, so that hiding the icon and destroying the menu cannot call back into this
// object. The items are disconnected before the menu is destroyed, since that destroys them too.
StatusIcon::~StatusIcon() {
    g_signal_handlers_disconnect_by_data(status_icon_, this);
    gtk_status_icon_set_visible(status_icon_, FALSE);
    g_object_unref(status_icon_);
    for (auto& [id, item] : items_) g_signal_handlers_disconnect_by_data(item, this);
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
    // Sends the icon's removal to the X server now, without waiting for another turn of the main
    // loop.
    gdk_display_flush(gdk_display_get_default());
}

void StatusIcon::set_image(const TrayIconImage& image) {
    GdkPixbuf* pixbuf = pixbuf_of(image);
    gtk_status_icon_set_from_pixbuf(status_icon_, pixbuf);
    g_object_unref(pixbuf);
}

void StatusIcon::set_tooltip(const std::string& tooltip) {
    gtk_status_icon_set_tooltip_text(status_icon_, tooltip.c_str());
}

void StatusIcon::set_checked(const std::string& item_id, bool checked) {
    auto found = items_.find(item_id);
    // Separators and plain items are in the map too, so the type is checked; an unknown id is
    // ignored.
    if (found == items_.end() || !GTK_IS_CHECK_MENU_ITEM(found->second)) return;
    // Setting the mark emits "activate"; that is no click of the user's.
    g_signal_handlers_block_by_func(found->second, reinterpret_cast<gpointer>(on_item_activate), this);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(found->second), checked);
    // GLib counts blocks, so each one needs its matching unblock or later clicks stay silent.
    g_signal_handlers_unblock_by_func(found->second, reinterpret_cast<gpointer>(on_item_activate), this);
}

// Handles presses and releases alike. GDK delivers a double click as press, release, press, double
// press, release, so the callback gets Click reports around the DoubleClick. A triple press is
// reported as one more DoubleClick.
gboolean StatusIcon::on_button_event(GtkStatusIcon*, GdkEventButton* button, gpointer self) {
    auto* icon = static_cast<StatusIcon*>(self);
    IconEvent reported;
    if (button->type == GDK_2BUTTON_PRESS || button->type == GDK_3BUTTON_PRESS) {
        reported.kind = IconEventKind::DoubleClick;
    } else {
        reported.kind = IconEventKind::Click;
        reported.state = button->type == GDK_BUTTON_RELEASE ? ButtonState::Up : ButtonState::Down;
    }
    // Buttons other than these three are not reported.
    if (button->button == 1) reported.button = MouseButton::Left;
    else if (button->button == 2) reported.button = MouseButton::Middle;
    else if (button->button == 3) reported.button = MouseButton::Right;
    else return FALSE;
    reported.id = "lumenkite";
    // Root coordinates are relative to the screen, not to the icon.
    reported.x = button->x_root;
    reported.y = button->y_root;
    if (icon->callbacks_.icon_event) icon->callbacks_.icon_event(reported);
    return FALSE; // GTK still emits "popup-menu" for the right button
}

void StatusIcon::on_popup_menu(GtkStatusIcon* status_icon, guint button, guint time, gpointer self) {
    auto* icon = static_cast<StatusIcon*>(self);
    // The status icon is passed as user data for gtk_status_icon_position_menu, which places the
    // menu beside it. Button and time come from the triggering event, as GTK needs them for its
    // grab.
    gtk_menu_popup(GTK_MENU(icon->menu_), nullptr, nullptr, gtk_status_icon_position_menu, status_icon, button, time);
}

// For a check item GTK has already flipped the mark when this runs, so a callback that wants
// another state has to set it through set_checked.
void StatusIcon::on_item_activate(GtkWidget* item, gpointer self) {
    auto* icon = static_cast<StatusIcon*>(self);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), ITEM_ID_KEY));
    if (id && icon->callbacks_.menu_click) icon->callbacks_.menu_click(id);
}

} // namespace

// Tries GTK once and keeps the answer, failure included. The state has no lock, so calls belong on
// the GTK thread.
bool start_gtk_for_status_icon() {
    static int state = -1; // not tried yet
    if (state < 0) {
        // GDK would load the OpenGL driver (tens of MB under Mesa) only to
        // pick visuals; a status icon draws no GL. Workers must not inherit it.
        const bool ours = g_getenv("GDK_GL") == nullptr;
        // A GDK_GL value already in the environment is neither replaced here nor removed below.
        if (ours) g_setenv("GDK_GL", "disable", FALSE);
        state = gtk_init_check(nullptr, nullptr) ? 1 : 0;
        if (ours) g_unsetenv("GDK_GL");
    }
    return state == 1;
}

// start_gtk_for_status_icon must have returned true first, since the constructor creates widgets
// at once.
std::unique_ptr<GtkTrayIcon> make_status_icon(const TrayMenu& menu, const TrayIconImage& image,
                                              const std::string& tooltip, IconCallbacks callbacks) {
    return std::make_unique<StatusIcon>(menu, image, tooltip, std::move(callbacks));
}
