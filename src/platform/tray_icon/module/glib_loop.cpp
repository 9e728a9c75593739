// The tray's event loop: the GLib main loop on the main thread, user events
// posted to it as idle sources.
#include <glib.h>

#include "platform/tray_icon/module/module_parts.hpp"

struct TrayLoop {
    GMainLoop* main_loop = nullptr;
    TrayLoopHandler handler;
    int exit_code = 0;

    TrayLoop() : main_loop(g_main_loop_new(nullptr, FALSE)) {}
    ~TrayLoop() { g_main_loop_unref(main_loop); }
    TrayLoop(const TrayLoop&) = delete;
    TrayLoop& operator=(const TrayLoop&) = delete;
};

namespace {

struct PostedEvent {
    std::weak_ptr<TrayLoop> loop;
    TrayLoopEvent event;
};

gboolean dispatch_posted(gpointer data) {
    std::unique_ptr<PostedEvent> posted(static_cast<PostedEvent*>(data));
    std::shared_ptr<TrayLoop> loop = posted->loop.lock();
    if (!loop || !loop->handler) return G_SOURCE_REMOVE;

    ControlFlow flow;
    loop->handler(std::move(posted->event), flow);
    if (flow.exit) {
        loop->exit_code = flow.exit_code;
        // Dropping the handler drops the tray state, and with it the icon.
        TrayLoopHandler ended = std::move(loop->handler);
        loop->handler = nullptr;
        ended = nullptr;
        g_main_loop_quit(loop->main_loop);
    }
    return G_SOURCE_REMOVE;
}

void post(const std::weak_ptr<TrayLoop>& loop, TrayLoopEvent event) {
    // An idle source queues the call for the loop even from its own thread.
    g_idle_add(dispatch_posted, new PostedEvent{loop, std::move(event)});
}

} // namespace

std::shared_ptr<TrayLoop> create_glib_loop() { return std::make_shared<TrayLoop>(); }

std::optional<TrayUserEvent> post_glib_event(const TrayLoopProxy& proxy, TrayUserEvent event) {
    std::shared_ptr<TrayLoop> loop = proxy.loop.lock();
    if (!loop) return event;
    post(loop, std::move(event));
    return std::nullopt;
}

int run_glib_loop(const std::shared_ptr<TrayLoop>& loop, TrayLoopHandler handler) {
    loop->handler = std::move(handler);
    post(loop, LoopStarted{});
    g_main_loop_run(loop->main_loop);
    loop->handler = nullptr;
    return loop->exit_code;
}
