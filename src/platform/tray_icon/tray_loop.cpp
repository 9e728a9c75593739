/*
 * Passes the loop's operations on to the function table of the tray module and turns menu and icon
 * callbacks into posted events. tray_module() must have succeeded before a call that reaches the
 * table.
 */
#include "platform/tray_icon/tray_loop.hpp"

#include "platform/tray_icon/tray_module.hpp"

namespace {

// run_tray opens the module before it creates a loop.
const TrayModule& loaded_module() { return **tray_module(); }

} // namespace

std::shared_ptr<TrayLoop> create_tray_loop() { return loaded_module().create_tray_loop(); }

// The proxy holds the loop weakly, so a callback that keeps one does not keep the loop alive.
TrayLoopProxy tray_loop_proxy(const std::shared_ptr<TrayLoop>& loop) { return TrayLoopProxy{loop}; }

std::optional<TrayUserEvent> post_tray_event(const TrayLoopProxy& proxy, TrayUserEvent event) {
    return loaded_module().post_tray_event(proxy, std::move(event));
}

int run_tray_loop(const std::shared_ptr<TrayLoop>& loop, TrayLoopHandler handler) {
    return loaded_module().run_tray_loop(loop, std::move(handler));
}

void forward_menu_event(const TrayLoopProxy& proxy, const std::string& id) {
    // A click that arrives after the loop is gone comes back here and is dropped.
    auto ignored = post_tray_event(proxy, MenuClick{id});
    (void)ignored;
}

void forward_tray_event(const TrayLoopProxy& proxy, const IconEvent& event) {
    auto ignored = post_tray_event(proxy, event);
    (void)ignored;
}
