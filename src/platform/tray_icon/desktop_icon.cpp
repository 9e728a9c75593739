/*
 * Joins the icon built by the tray module to two callbacks held for the whole process. The module
 * gets small forwarding functions instead of the callbacks themselves; these look up the stored
 * callback at each event, so one installed after the icon was built still takes effect.
 */
#include "platform/tray_icon/desktop_icon.hpp"

#include "platform/tray_icon/tray_module.hpp"

namespace {

std::function<void(const std::string&)>& menu_event_callback() {
    static std::function<void(const std::string&)> callback;
    return callback;
}

std::function<void(const IconEvent&)>& tray_event_callback() {
    static std::function<void(const IconEvent&)> callback;
    return callback;
}

IconCallbacks process_callbacks() {
    return IconCallbacks{
        [](const IconEvent& event) {
            // An event that comes while no callback is installed is dropped.
            if (tray_event_callback()) tray_event_callback()(event);
        },
        [](const std::string& id) {
            if (menu_event_callback()) menu_event_callback()(id);
        }};
}

} // namespace

void set_menu_event_callback(std::function<void(const std::string&)> callback) {
    menu_event_callback() = std::move(callback);
}

void set_tray_event_callback(std::function<void(const IconEvent&)> callback) {
    tray_event_callback() = std::move(callback);
}

Result<std::unique_ptr<NotificationIcon>> build_desktop_icon(TrayIconAttributes attributes) {
    Result<const TrayModule*> module = tray_module();
    if (!module) return fail(std::move(module).error());
    return (*module)->build_desktop_icon(std::move(attributes), process_callbacks(), gtk_module);
}
