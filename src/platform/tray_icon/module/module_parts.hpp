#pragma once
// The parts of lumenkite-tray.so that its entry point hands out.
#include "platform/tray_icon/tray_module.hpp"

std::shared_ptr<TrayLoop> create_glib_loop();
std::optional<TrayUserEvent> post_glib_event(const TrayLoopProxy& proxy, TrayUserEvent event);
int run_glib_loop(const std::shared_ptr<TrayLoop>& loop, TrayLoopHandler handler);

Result<std::unique_ptr<NotificationIcon>> build_session_icon(TrayIconAttributes attributes, IconCallbacks callbacks,
                                                             GtkModuleLoader load_gtk);
