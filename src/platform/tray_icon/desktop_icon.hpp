#pragma once
// The notification-area icon service of the desktop: a StatusNotifierItem
// while a watcher is on the session bus, else an XEmbed tray icon.
#include <functional>
#include <memory>
#include <string>

#include "platform/tray_icon/notification_icon.hpp"
#include "result.hpp"

// The process-wide callbacks; install each once, before building an icon.
void set_menu_event_callback(std::function<void(const std::string& item_id)> callback);
void set_tray_event_callback(std::function<void(const IconEvent&)> callback);

// Fails only when neither the session bus nor an X display can be reached.
Result<std::unique_ptr<NotificationIcon>> build_desktop_icon(TrayIconAttributes attributes);
