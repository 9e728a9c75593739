#pragma once
// The tray's state and the handler that its event loop calls for every event.
// Free of any GLib or GTK type, so that it runs in tests with a fake icon.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "platform/tray_icon/menu.hpp"
#include "platform/tray_icon/notification_icon.hpp"
#include "result.hpp"

struct MenuClick {
    std::string id;
};

using TrayUserEvent = std::variant<IconEvent, MenuClick>;

// Delivered once, when the loop starts.
struct LoopStarted {};

using TrayLoopEvent = std::variant<LoopStarted, TrayUserEvent>;

struct ControlFlow {
    bool exit = false; // false: wait for the next event
    int exit_code = 0;
};

// What the handler reaches outside the state; tests swap them for fakes.
struct TrayServices {
    std::function<Result<std::unique_ptr<NotificationIcon>>(TrayIconAttributes)> build_icon;
    std::function<void(uint32_t delay, const std::string& mode)> spawn_capture;
    std::function<void()> spawn_settings;
};

struct TrayLoopState {
    uint32_t current_delay = 0;
    std::optional<TrayMenu> tray_menu;      // until the loop starts
    std::optional<TrayIconImage> icon_image; // until the loop starts
    std::string tooltip;
    std::unique_ptr<NotificationIcon> notification_icon;
    MenuItem area_item;
    MenuItem screen_item;
    std::array<MenuItem, 5> delay_items; // one per DELAY_CHOICES value
    MenuItem settings_item;
    MenuItem quit_item;
    TrayServices services;
};

MenuItem delay_menu_item(uint32_t choice, uint32_t starting_delay);

Error tray_icon_error(const std::string& reason);

// render_icon(32, delay) as an icon image, or "bad tray icon: {}".
Result<TrayIconImage> make_tray_icon(uint32_t delay);

// Items, menu, icon image and tooltip for the starting delay.
Result<TrayLoopState> build_tray_loop_state(uint32_t delay, TrayServices services);

// Brings the checks, the badge and the tooltip in line with `delay`; failures are dropped.
void apply_delay(NotificationIcon& icon, std::span<const MenuItem> delay_items, uint32_t delay);

void handle_tray_loop_event(TrayLoopState& state, TrayLoopEvent event, ControlFlow& flow);
