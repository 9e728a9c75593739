#pragma once
// The settings window: edits the saved defaults and the start at login.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "config.hpp"
#include "platform/gui/gui.hpp"
#include "result.hpp"

struct SettingsApp : GuiApp {
    Config config;               // being edited
    Config saved;                // as loaded or last saved
    std::string status_message;  // "", "Saved" or "Error: {}"
    bool autostart = false;      // the "Start with desktop" box
    bool saved_autostart = false; // the box as read at opening or last written

    void update(Gui& gui) override;
};

// Returns when the window has closed; an error is the window toolkit's.
Result<void> run_settings();

WindowOptions settings_window_options();
std::unique_ptr<SettingsApp> create_settings_app(Config config, bool autostart);

// One frame: the panel filling the window, scrolling when it is too small.
void settings_app_ui(SettingsApp& app, Gui& gui);
void settings_panel(SettingsApp& app, Gui& gui);
void settings_grid(SettingsApp& app);
void delay_choice_row(Config& config);
void settings_buttons_row(SettingsApp& app, Gui& gui);

// Field by field; two NaN widths count as equal, 0.0 and -0.0 too.
bool configs_differ(const Config& a, const Config& b);
bool save_enabled(const SettingsApp& app);
// Backs up an unusable config.toml, writes the file, then the login entry.
void save_settings(SettingsApp& app);

// The colour button's floats and back, exact for every byte.
std::array<float, 3> color_to_floats(const std::array<uint8_t, 3>& color);
std::array<uint8_t, 3> color_from_floats(const std::array<float, 3>& color);
