/*
 * Puts the tray icon on the session bus as a StatusNotifierItem object, with its menu served
 * through libdbusmenu. create exports the object, builds the menu and asks for a bus name, which
 * register_with_watcher then announces. From there the desktop pulls: it reads properties,
 * answered from the stored image and tooltip, and the setters for those two store the value and
 * signal that it should be read again. Clicks and menu choices travel the other way, through the
 * callbacks given to create. GLib holds raw pointers to the object until the destructor withdraws
 * them.
 */
#include "platform/tray_icon/module/status_notifier.hpp"

#include <unistd.h>

#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>

namespace {

constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
constexpr const char* MENU_PATH = "/MenuBar";
constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
// Each menu item object carries our own id under this key, to be read back when it is activated.
constexpr const char* ITEM_ID_KEY = "lumenkite-item-id";

// GDBus checks incoming calls and property reads against this description before they reach the
// handlers below. A property added here needs a branch in on_get_property that returns exactly the
// type given.
constexpr const char* ITEM_XML = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Parsed on first use and kept for the life of the process. The parse error is not asked for and
// the node is used at once, so ITEM_XML must stay well-formed.
GDBusInterfaceInfo* item_interface_info() {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(ITEM_XML, nullptr);
    return node->interfaces[0];
}

// An array without elements cannot show their type, so it is stated.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// The item's pixmap: ARGB32 in network byte order, one pixel after another.
GVariant* icon_pixmaps(const TrayIconImage& image) {
    // The RGBA bytes 10 20 30 FF become FF 10 20 30. Writing single bytes gives network order on
    // any machine.
    std::vector<uint8_t> argb(image.rgba.size());
    for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        argb[i] = image.rgba[i + 3];
        argb[i + 1] = image.rgba[i];
        argb[i + 2] = image.rgba[i + 1];
        argb[i + 3] = image.rgba[i + 2];
    }
    // The bytes are copied into the variant, so argb may go away on return. Each new variant is
    // floating and is taken over by the one built around it.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    GVariant* pixmap = g_variant_new("(ii@ay)", static_cast<gint32>(image.width), static_cast<gint32>(image.height), bytes);
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &pixmap, 1);
}

void set_item_properties(DbusmenuMenuitem* item, const MenuItem& entry) {
    // A separator gets its type and nothing else; it has no label or state to show.
    if (entry.kind == MenuItemKind::Separator) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
        return;
    }
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.text.c_str());
    dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
    if (entry.kind == MenuItemKind::Check) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
        dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                           entry.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                         : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
    }
}

} // namespace

Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(GDBusConnection* bus, const TrayMenu& menu,
                                                                        const TrayIconImage& image,
                                                                        const std::string& tooltip,
                                                                        IconCallbacks callbacks) {
    // Owned from the start, so that the early return below runs the destructor, which tests each
    // handle before releasing it.
    std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem());
    // A reference of our own keeps the connection alive until the destructor has flushed it.
    item->bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
    item->image_ = image;
    item->tooltip_ = tooltip;
    item->callbacks_ = std::move(callbacks);

    // The null is the place of the property setter: the interface has only readable properties.
    static const GDBusInterfaceVTable vtable{on_method_call, on_get_property, nullptr, {}};
    GError* error = nullptr;
    // GDBus keeps this raw pointer as the handlers' self. It stays valid when the unique_ptr is
    // moved, as the object itself does not move.
    item->registration_ = g_dbus_connection_register_object(bus, ITEM_PATH, item_interface_info(), &vtable,
                                                            item.get(), nullptr, &error);
    if (item->registration_ == 0) {
        std::string message = std::string("cannot export the status notifier item: ") + error->message;
        g_error_free(error);
        return fail(std::move(message));
    }

    item->menu_server_ = dbusmenu_server_new(MENU_PATH);
    item->menu_root_ = dbusmenu_menuitem_new();
    for (const MenuItem& entry : menu.items) {
        DbusmenuMenuitem* child = dbusmenu_menuitem_new();
        set_item_properties(child, entry);
        // The menu item owns this copy of the id and frees it with itself, so the id does not
        // depend on the caller's menu.
        g_object_set_data_full(G_OBJECT(child), ITEM_ID_KEY, g_strdup(entry.id.c_str()), g_free);
        g_signal_connect(child, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated), item.get());
        dbusmenu_menuitem_child_append(item->menu_root_, child);
        // A borrowed pointer, good for as long as menu_root_ holds the child.
        item->menu_items_[entry.id] = child;
        g_object_unref(child); // the root holds it
    }
    dbusmenu_server_set_root(item->menu_server_, item->menu_root_);

    // The name that watchers and hosts know the item by.
    item->bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    // Asked for after the object is exported, so that a host that reacts to the name finds the
    // properties there to read.
    item->name_owner_ = g_bus_own_name_on_connection(bus, item->bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                                     nullptr, nullptr, nullptr, nullptr);
    return item;
}

StatusNotifierItem::~StatusNotifierItem() {
    // The name is given up before the object, so that the item is withdrawn before it stops
    // answering.
    if (name_owner_) g_bus_unown_name(name_owner_);
    if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
    // A child may outlive us if something else holds a reference, and its handler would then call
    // into a dead object. This must come before the root is released, which may free the children
    // in the map.
    for (auto& [id, child] : menu_items_) g_signal_handlers_disconnect_by_data(child, this);
    if (menu_server_) g_object_unref(menu_server_);
    if (menu_root_) g_object_unref(menu_root_);
    if (bus_) {
        // The name must have left the bus before the process goes on or ends.
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
}

// Sent without waiting: with no callback for the reply, a missing watcher or a refusal goes
// unnoticed here. The argument is our bus name and not an object path, so the object has to sit at
// the customary ITEM_PATH.
void StatusNotifierItem::register_with_watcher() {
    g_dbus_connection_call(bus_, WATCHER_NAME, WATCHER_PATH, WATCHER_NAME, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           nullptr, nullptr);
}

void StatusNotifierItem::set_image(const TrayIconImage& image) {
    image_ = image;
    // The signal carries no image; the host reads IconPixmap in response, so image_ must be stored
    // first.
    emit("NewIcon");
}

void StatusNotifierItem::set_tooltip(const std::string& tooltip) {
    tooltip_ = tooltip;
    emit("NewToolTip");
}

void StatusNotifierItem::set_checked(const std::string& item_id, bool checked) {
    auto found = menu_items_.find(item_id);
    // An id that is not in the menu is ignored.
    if (found == menu_items_.end()) return;
    // libdbusmenu passes the changed property on to whoever shows the menu, so no signal of ours
    // is needed.
    dbusmenu_menuitem_property_set_int(found->second, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                       checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                               : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
}

void StatusNotifierItem::emit(const char* signal) {
    // The null destination sends the signal to every listener instead of one.
    g_dbus_connection_emit_signal(bus_, nullptr, ITEM_PATH, ITEM_INTERFACE, signal, nullptr, nullptr);
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* item = static_cast<StatusNotifierItem*>(self);
    IconEvent event;
    event.kind = IconEventKind::Click;
    event.id = item->bus_name_;
    std::string name = method;
    // Scroll, the one other method of the interface, leaves this false. It gets its reply but
    // raises no event, and its integer and string arguments would not fit the "(ii)" read below.
    bool known = true;
    if (name == "Activate") event.button = MouseButton::Left;
    else if (name == "ContextMenu") event.button = MouseButton::Right;
    else if (name == "SecondaryActivate") event.button = MouseButton::Middle;
    else known = false;
    if (known) {
        gint32 x = 0;
        gint32 y = 0;
        g_variant_get(parameters, "(ii)", &x, &y);
        event.x = x;
        event.y = y;
        // The host reports a finished click: the button is up again.
        event.state = ButtonState::Up;
    }
    // The reply goes out first, so that the host does not wait for the callback's work. It uses up
    // the invocation, which must not be touched afterwards; null stands for an empty result.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (known && item->callbacks_.icon_event) item->callbacks_.icon_event(event);
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                              const gchar* property, GError** error, gpointer self) {
    auto* item = static_cast<StatusNotifierItem*>(self);
    std::string name = property;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string("lumenkite");
    if (name == "Title") return g_variant_new_string("Lumenkite");
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName")
        return g_variant_new_string("");
    if (name == "IconPixmap") return icon_pixmaps(item->image_);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return empty_pixmaps();
    // The four parts are icon name, icon pixmaps, title and text; our tooltip goes in as the
    // title.
    if (name == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), item->tooltip_.c_str(), "");
    // False tells the host that a click should send Activate and not just open the menu.
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(MENU_PATH);
    // GDBus expects a value or an error, so a null return must come with the error set.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
}

void StatusNotifierItem::on_item_activated(DbusmenuMenuitem* item, guint, gpointer self) {
    auto* notifier = static_cast<StatusNotifierItem*>(self);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), ITEM_ID_KEY));
    // Only the id is passed on. A check mark does not change here by itself; it follows when
    // set_checked is called.
    if (id && notifier->callbacks_.menu_click) notifier->callbacks_.menu_click(id);
}
