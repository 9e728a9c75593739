/*
 * Decides what the tray does, apart from any desktop library. build_tray_loop_state prepares the
 * menu, image and tooltip for a starting delay; the start event turns them into a shown icon;
 * later events start workers, change the delay or quit. Clicks are matched by item id, so the
 * state keeps its own copies of the items it put in the menu. current_delay is the value handed to
 * the next capture.
 */
#include "platform/tray_icon/tray_state.hpp"

#include <algorithm>
#include <cstdio>

#include "icon/icon.hpp"
#include "platform/tray_icon/delay.hpp"

namespace {

constexpr uint32_t TRAY_ICON_SIZE = 32;

void write_stderr(const std::string& line) {
    size_t ignored = fwrite(line.data(), 1, line.size(), stderr);
    (void)ignored;
}

void on_loop_started(TrayLoopState& state, ControlFlow& flow) {
    std::optional<TrayMenu> menu = std::move(state.tray_menu);
    std::optional<TrayIconImage> image = std::move(state.icon_image);
    // Moving out of an optional leaves it engaged with a moved-from value. The resets make a
    // second start event find nothing and return, instead of building an icon from empty parts.
    state.tray_menu.reset();
    state.icon_image.reset();
    if (!menu || !image) return;

    auto icon = state.services.build_icon(TrayIconAttributes{std::move(*menu), false, state.tooltip, std::move(*image)});
    if (!icon) {
        write_stderr("lumenkite: cannot create tray icon: " + icon.error().message + "\n");
        // The failure shows on standard error only; the loop is asked to end with status 0.
        flow = ControlFlow{true, 0};
        return;
    }
    state.notification_icon = std::move(*icon);
}

void on_menu_click(TrayLoopState& state, const std::string& id, ControlFlow& flow) {
    if (id == state.area_item.id) {
        state.services.spawn_capture(state.current_delay, "area");
        return;
    }
    if (id == state.screen_item.id) {
        state.services.spawn_capture(state.current_delay, "screen");
        return;
    }
    for (size_t i = 0; i < state.delay_items.size(); ++i) {
        if (id != state.delay_items[i].id) continue;
        // Item i stands for DELAY_CHOICES[i], so a click on the third item (i = 2) selects
        // DELAY_CHOICES[2]. The value is stored apart from the icon update, so captures use it
        // even when no icon is shown.
        state.current_delay = DELAY_CHOICES[i];
        if (state.notification_icon) apply_delay(*state.notification_icon, state.delay_items, state.current_delay);
        return;
    }
    if (id == state.settings_item.id) {
        state.services.spawn_settings();
        return;
    }
    if (id == state.quit_item.id) {
        // Destroying the icon here takes it out of the notification area before the loop is told
        // to end.
        state.notification_icon.reset();
        flow = ControlFlow{true, 0};
    }
}

void on_icon_event(TrayLoopState& state, const IconEvent& event) {
    // Acts on the release alone; answering the Down event as well would start two captures for one
    // click.
    if (event.kind == IconEventKind::Click && event.button == MouseButton::Left && event.state == ButtonState::Up)
        state.services.spawn_capture(state.current_delay, "area");
}

} // namespace

MenuItem delay_menu_item(uint32_t choice, uint32_t starting_delay) {
    return new_check_item("Delay: " + delay_label(choice), choice == starting_delay);
}

Error tray_icon_error(const std::string& reason) { return Error{"bad tray icon: " + reason, {}}; }

Result<TrayIconImage> make_tray_icon(uint32_t delay) {
    // The renderer has to return 32 x 32 x 4 = 4096 bytes, otherwise make_icon_image refuses them.
    auto image = make_icon_image(render_icon(TRAY_ICON_SIZE, delay), TRAY_ICON_SIZE, TRAY_ICON_SIZE);
    if (!image) return fail(tray_icon_error(image.error().message));
    return image;
}

Result<TrayLoopState> build_tray_loop_state(uint32_t delay, TrayServices services) {
    TrayLoopState state;
    state.area_item = new_menu_item("Screenshot area");
    state.screen_item = new_menu_item("Screenshot full screen");
    for (size_t i = 0; i < DELAY_CHOICES.size(); ++i) state.delay_items[i] = delay_menu_item(DELAY_CHOICES[i], delay);
    state.settings_item = new_menu_item("Settings\u2026");
    state.quit_item = new_menu_item("Quit");

    TrayMenu menu;
    std::vector<MenuItem> order{state.area_item, state.screen_item, new_separator()};
    order.insert(order.end(), state.delay_items.begin(), state.delay_items.end());
    order.push_back(new_separator());
    order.push_back(state.settings_item);
    order.push_back(state.quit_item);
    // Menu order is the order of this list: the captures, the delays between two separators, then
    // settings and quit. The first item that cannot be appended ends the set-up.
    for (const MenuItem& item : order) {
        auto appended = append_menu_item(menu, item);
        if (!appended) return fail(std::move(appended).error());
    }

    auto image = make_tray_icon(delay);
    if (!image) return fail(std::move(image).error());

    state.current_delay = delay;
    state.tray_menu = std::move(menu);
    state.icon_image = std::move(*image);
    state.tooltip = tray_tooltip(delay);
    state.services = std::move(services);
    return state;
}

void apply_delay(NotificationIcon& icon, std::span<const MenuItem> delay_items, uint32_t delay) {
    // Items and choices pair up by index, so the shorter list sets the count. Each pair is set,
    // not just the chosen one, which clears the mark of the previous delay.
    const size_t count = std::min(delay_items.size(), DELAY_CHOICES.size());
    for (size_t i = 0; i < count; ++i) icon.set_checked(delay_items[i].id, DELAY_CHOICES[i] == delay);

    // When the image cannot be made, the old picture stays while the checks and the tooltip still
    // follow the new delay.
    auto image = make_tray_icon(delay);
    if (image) {
        auto ignored = icon.set_image(std::move(*image));
        (void)ignored;
    }
    auto ignored = icon.set_tooltip(tray_tooltip(delay));
    (void)ignored;
}

void handle_tray_loop_event(TrayLoopState& state, TrayLoopEvent event, ControlFlow& flow) {
    // Reset for each event, so the loop ends only if the handling of this one asks for it.
    flow = ControlFlow{};
    if (std::holds_alternative<LoopStarted>(event)) {
        on_loop_started(state, flow);
        return;
    }
    TrayUserEvent& user = std::get<TrayUserEvent>(event);
    if (auto* click = std::get_if<MenuClick>(&user)) on_menu_click(state, click->id, flow);
    else on_icon_event(state, std::get<IconEvent>(user));
}
