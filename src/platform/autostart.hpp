#pragma once
// Start at login: the XDG autostart entry lumenkite.desktop in the autostart
// folder beside the configuration, naming the running executable.
#include <functional>
#include <string>
#include <string_view>

#include "result.hpp"

// CONFIG_HOME/autostart/lumenkite.desktop; empty without a configuration folder.
std::string autostart_entry_path();

// On when the entry is a readable regular file that its [Desktop Entry] group
// does not switch off. Never fails: anything unreadable is off.
bool autostart_enabled();

// Creates the autostart folder, then writes the entry (on) or deletes it
// (off). An error is the system's; nothing is rolled back.
Result<void> set_autostart(bool on);
// The same with the executable's path from `executable_path`.
Result<void> set_autostart_with(bool on, const std::function<Result<std::string>()>& executable_path);

// The entry's text for an executable: EILSEQ's error for a path that is not UTF-8.
Result<std::string> autostart_entry_text(const std::string& executable);

// The path as Exec's quoted program: the quoting, the string escapes, then %%.
std::string desktop_exec_quoted(std::string_view path);

// Whether the entry's [Desktop Entry] group has Hidden true or
// X-GNOME-Autostart-enabled false, as GLib reads booleans.
bool autostart_entry_disabled(std::string_view text);
