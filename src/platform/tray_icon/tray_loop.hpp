#pragma once
// The tray's event loop (the GLib main loop on the main thread, from the tray
// module) with its user events and the proxy through which callbacks post them.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/tray_icon/tray_state.hpp"

struct TrayLoop;

// Cloneable; posting works from any thread.
struct TrayLoopProxy {
    std::weak_ptr<TrayLoop> loop;
};

using TrayLoopHandler = std::function<void(TrayLoopEvent, ControlFlow&)>;

std::shared_ptr<TrayLoop> create_tray_loop();
TrayLoopProxy tray_loop_proxy(const std::shared_ptr<TrayLoop>& loop);

// Queues the event for the loop; hands it back when the loop is gone.
std::optional<TrayUserEvent> post_tray_event(const TrayLoopProxy& proxy, TrayUserEvent event);

// Delivers the start event and then every posted event to `handler` until it
// asks to exit; the handler, and what it owns, is dropped then. Returns the
// exit status it asked for.
int run_tray_loop(const std::shared_ptr<TrayLoop>& loop, TrayLoopHandler handler);

// The menu's and the icon's callbacks: they only post.
void forward_menu_event(const TrayLoopProxy& proxy, const std::string& id);
void forward_tray_event(const TrayLoopProxy& proxy, const IconEvent& event);
