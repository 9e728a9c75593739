/*
 * Runs the tray from set-up to exit: it opens the module, creates the loop, routes the menu and
 * icon callbacks into it as posted events, builds the state and lets the state's handler answer
 * what the loop delivers. The module has to be open before the loop is created, since the loop
 * functions go through it. A set-up error goes back to the caller, while a non-zero loop status
 * ends the process.
 */
#include "platform/tray_icon/tray.hpp"

#include <cstdlib>

#include "platform/tray_icon/desktop_icon.hpp"
#include "platform/tray_icon/tray_loop.hpp"
#include "platform/tray_icon/tray_module.hpp"
#include "platform/tray_icon/tray_state.hpp"
#include "platform/tray_icon/workers.hpp"

Result<void> run_tray(uint32_t delay) {
    // The loop and the icon are the module's.
    Result<const TrayModule*> module = tray_module();
    if (!module) return fail(std::move(module).error());
    std::shared_ptr<TrayLoop> loop = create_tray_loop();

    TrayLoopProxy menu_proxy = tray_loop_proxy(loop);
    TrayLoopProxy icon_proxy = tray_loop_proxy(loop);
    set_menu_event_callback([menu_proxy](const std::string& id) { forward_menu_event(menu_proxy, id); });
    set_tray_event_callback([icon_proxy](const IconEvent& event) { forward_tray_event(icon_proxy, event); });

    TrayServices services{build_desktop_icon, spawn_capture_worker, spawn_settings_worker};
    auto state = build_tray_loop_state(delay, std::move(services));
    if (!state) return fail(std::move(state).error());

    // Shared because std::function needs a copyable target, and the state, which owns its icon
    // through a unique_ptr, can only be moved.
    auto shared_state = std::make_shared<TrayLoopState>(std::move(*state));
    int status = run_tray_loop(loop, [shared_state](TrayLoopEvent event, ControlFlow& flow) {
        handle_tray_loop_event(*shared_state, std::move(event), flow);
    });
    set_menu_event_callback(nullptr);
    set_tray_event_callback(nullptr);
    // The loop has ended and the icon is gone; the command's success is status 0.
    if (status != 0) std::exit(status);
    return {};
}
