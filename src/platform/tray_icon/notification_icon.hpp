#pragma once
// The notification-area icon as the tray sees it: an image from RGBA pixels,
// the events it reports, and the shown icon's few operations.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/tray_icon/menu.hpp"
#include "result.hpp"

struct TrayIconImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba; // straight alpha, rows top to bottom
};

// Fails with the reason when the pixels do not fill width x height.
Result<TrayIconImage> make_icon_image(std::vector<uint8_t> rgba, uint32_t width, uint32_t height);

enum class IconEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct IconRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct IconEvent {
    IconEventKind kind = IconEventKind::Click;
    std::string id;
    double x = 0;
    double y = 0;
    IconRect rect;
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Up;
};

// Where a shown icon reports its own events and its menu's clicks.
struct IconCallbacks {
    std::function<void(const IconEvent&)> icon_event;
    std::function<void(const std::string& item_id)> menu_click;
};

// What an icon is built from. The menu is handed over for good.
struct TrayIconAttributes {
    TrayMenu menu;
    bool menu_on_left_click = false;
    std::string tooltip;
    TrayIconImage image;
};

// A shown icon; destroying it removes it from the notification area.
class NotificationIcon {
public:
    virtual ~NotificationIcon() = default;
    virtual Result<void> set_image(TrayIconImage image) = 0;
    virtual Result<void> set_tooltip(std::string tooltip) = 0;
    // Sets the mark of the check item with that id in the icon's menu.
    virtual void set_checked(const std::string& item_id, bool checked) = 0;
};
