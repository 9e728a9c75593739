#pragma once
// The tray's popup menu as plain data: items with generated ids, appended in
// order. The notification-area icon shows it natively.
#include <string>
#include <vector>

#include "result.hpp"

enum class MenuItemKind { Item, Check, Separator };

struct MenuItem {
    MenuItemKind kind = MenuItemKind::Item;
    std::string id;
    std::string text;
    bool enabled = true;
    bool checked = false;
};

struct TrayMenu {
    std::vector<MenuItem> items;
};

MenuItem new_menu_item(std::string text);
MenuItem new_check_item(std::string text, bool checked);
MenuItem new_separator();

// Refuses an item whose id the menu already holds.
Result<void> append_menu_item(TrayMenu& menu, const MenuItem& item);

// The item with that id, or null.
MenuItem* find_menu_item(TrayMenu& menu, const std::string& id);
