// Helper of the tray's end-to-end tests.
//   tray_helper watcher          a StatusNotifierWatcher on the session bus that
//                                prints "ready" and then "registered SENDER SERVICE"
//   tray_helper icon-argb N B    render_icon(N, B) as IconPixmap bytes in hex
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "icon/icon.hpp"

namespace {

// Both methods take one string and return nothing, which lets on_call unpack and answer them
// alike. The properties are read-only, so the vtable needs no setter.
constexpr const char* WATCHER_XML = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>)xml";

// Services in the order they registered. Entries are not removed when a sender leaves, and a
// service that registers twice is listed twice.
std::vector<std::string> registered;

void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    const gchar* service = nullptr;
    // The & borrows the string from parameters instead of copying it; the push_back below makes
    // the copy that outlives the call.
    g_variant_get(parameters, "(&s)", &service);
    if (std::string(method) == "RegisterStatusNotifierItem") {
        registered.push_back(service);
        printf("registered %s %s\n", sender, service);
        // Output to a pipe is held back in a buffer, so without the flush a waiting test would not
        // see the line.
        fflush(stdout);
        g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                      "StatusNotifierItemRegistered", g_variant_new("(s)", service), nullptr);
    }
    // Sent for both methods, since a caller without a reply waits until its timeout. Null stands
    // for an empty result.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                 gpointer) {
    std::string name = property;
    if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (name == "ProtocolVersion") return g_variant_new_int32(0);
    GVariantBuilder builder;
    // The remaining property is the list of items. Naming the type up front makes an empty list
    // valid too.
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const std::string& item : registered) g_variant_builder_add(&builder, "s", item.c_str());
    return g_variant_builder_end(&builder);
}

// Called once the name is owned. The object is registered before that, so a test that waits for
// "ready" can call the watcher at once.
void on_acquired(GDBusConnection*, const gchar*, gpointer) {
    printf("ready\n");
    fflush(stdout);
}

// Also called when the name can't be had, for instance because a desktop's own watcher holds it;
// the process then ends without printing "ready".
void on_lost(GDBusConnection*, const gchar*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); }

int run_watcher() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        fprintf(stderr, "tray_helper: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr);
    static const GDBusInterfaceVTable vtable{on_call, on_get, nullptr, {}};
    // Must come before the name is requested, or a client could see the name and find no object
    // behind it.
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, nullptr, nullptr,
                                      nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, on_acquired,
                                 on_lost, loop, nullptr);
    g_main_loop_run(loop);
    return 0;
}

int print_icon_argb(uint32_t size, uint32_t badge) {
    std::vector<uint8_t> rgba = render_icon(size, badge);
    // Moves alpha to the front, since IconPixmap wants ARGB with the alpha byte first: RGBA 11 22
    // 33 44 prints as 44112233. An empty image prints an empty line.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        printf("%02x%02x%02x%02x", rgba[i + 3], rgba[i], rgba[i + 1], rgba[i + 2]);
    printf("\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Without arguments the command is empty, matches nothing and ends in the usage text with exit
    // code 2.
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "watcher") return run_watcher();
    if (command == "icon-argb" && argc == 4)
        return print_icon_argb(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                               static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)));
    fprintf(stderr, "usage: tray_helper watcher | icon-argb SIZE BADGE\n");
    return 2;
}
