/*
 * Builds menu items and keeps them in a plain vector, searched from the front by id. The ids are
 * decimal text from one counter for the whole process, "1" and then "2", so separators use them up
 * too.
 */
#include "platform/tray_icon/menu.hpp"

#include <cstdint>

namespace {

// Menus are built and used on the main thread only.
std::string next_item_id() {
    static uint64_t counter = 0;
    return std::to_string(++counter);
}

} // namespace

MenuItem new_menu_item(std::string text) {
    return MenuItem{MenuItemKind::Item, next_item_id(), std::move(text), true, false};
}

MenuItem new_check_item(std::string text, bool checked) {
    return MenuItem{MenuItemKind::Check, next_item_id(), std::move(text), true, checked};
}

MenuItem new_separator() { return MenuItem{MenuItemKind::Separator, next_item_id(), "", true, false}; }

Result<void> append_menu_item(TrayMenu& menu, const MenuItem& item) {
    if (find_menu_item(menu, item.id)) return fail("menu item " + item.id + " is already in the menu");
    menu.items.push_back(item);
    return {};
}

// The pointer leads into the vector, so a later append may leave it dangling.
MenuItem* find_menu_item(TrayMenu& menu, const std::string& id) {
    for (MenuItem& item : menu.items)
        if (item.id == id) return &item;
    return nullptr;
}
