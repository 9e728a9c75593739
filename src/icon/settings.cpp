/*
 * Draws the settings window and applies its choices to the config file and the login entry.
 * run_settings loads both into a SettingsApp, and its update redraws the whole panel from that
 * state on each frame. The widgets write straight into `config` and `autostart`, while `saved` and
 * `saved_autostart` hold the values to compare with, so Save is enabled just when the two sides
 * differ. Edits reach the disk only through save_settings, and closing the window drops the rest.
 */
#include "icon/settings.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "config_backup.hpp"
#include "delay_choices.hpp"
#include "platform/autostart.hpp"
#include "platform/gui/panels.hpp"

namespace {

constexpr const char* TITLE = "Lumenkite settings";
constexpr float INNER_SIZE = 520;
constexpr float HEADING_SIZE = 20;
constexpr float GRID_COLUMN_GAP = 16;
constexpr float GRID_ROW_GAP = 8;
constexpr float SAVE_FOLDER_WIDTH = 280;
constexpr float SLIDER_WIDTH = 280;

struct SliderRow {
    const char* label;
    // ImGui hides everything from "##" on and uses it as the widget's identity, so each row needs
    // its own; the visible label is drawn separately by settings_grid.
    const char* id;
    // A pointer to member, so that one slider_row can edit whichever width the row names.
    float Widths::*field;
    float max;
};

constexpr SliderRow SLIDER_ROWS[] = {
    {"Pen width", "##pen", &Widths::pen, 60},
    {"Line width", "##line", &Widths::line, 60},
    {"Arrow width", "##arrow", &Widths::arrow, 60},
    {"Rectangle width", "##rect", &Widths::rect, 60},
    {"Ellipse width", "##ellipse", &Widths::ellipse, 60},
    {"Marker width", "##marker", &Widths::marker, 60},
    {"Text size (px)", "##text", &Widths::text, 120},
    {"Emoji size (px)", "##emoji", &Widths::emoji, 200},
};

// Extra room before the next item, on top of the usual item spacing.
void add_space(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points); }

// NaN never equals itself, so without the first test a NaN width would keep Save enabled even
// right after saving.
bool same_width(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

void color_row(Config& config) {
    std::array<float, 3> rgb = color_to_floats(config.color);
    if (ImGui::ColorEdit3("##color", rgb.data(), ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoAlpha)) {
        config.color = color_from_floats(rgb);
    }
}

void slider_row(Config& config, const SliderRow& row) {
    ImGui::SetNextItemWidth(SLIDER_WIDTH);
    // Without AlwaysClamp a value typed after Ctrl+click could leave the range.
    ImGui::SliderFloat(row.id, &(config.widths.*row.field), 1.0f, row.max, "%.1f", ImGuiSliderFlags_AlwaysClamp);
}

void save_folder_row(Config& config) {
    ImGui::SetNextItemWidth(SAVE_FOLDER_WIDTH);
    ImGui::InputTextWithHint("##save_dir", "empty = Pictures", &config.save_dir);
}

} // namespace

std::array<float, 3> color_to_floats(const std::array<uint8_t, 3>& color) {
    return {color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f};
}

std::array<uint8_t, 3> color_from_floats(const std::array<float, 3>& color) {
    std::array<uint8_t, 3> out{};
    for (size_t i = 0; i < 3; ++i) {
        // ImGui's own rounding to bytes; NaN becomes 0.
        const float v = std::isnan(color[i]) ? 0.0f : std::clamp(color[i], 0.0f, 1.0f);
        // Adding a half before the truncating cast rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
        // The clamp keeps the sum at 255.5 or less, which still fits a byte.
        out[i] = static_cast<uint8_t>(v * 255.0f + 0.5f);
    }
    return out;
}

bool configs_differ(const Config& a, const Config& b) {
    if (a.delay != b.delay || a.color != b.color || a.save_dir != b.save_dir) return true;
    const auto wa = widths_array(a.widths), wb = widths_array(b.widths);
    for (size_t i = 0; i < wa.size(); ++i) {
        if (!same_width(wa[i], wb[i])) return true;
    }
    return false;
}

bool save_enabled(const SettingsApp& app) {
    return configs_differ(app.config, app.saved) || app.autostart != app.saved_autostart;
}

void save_settings(SettingsApp& app) {
    // Each step runs only if the one before it succeeded. When set_autostart fails, the config
    // file is already written but `saved` stays old, so a second Save repeats all the steps.
    auto step = back_up_unusable_config();
    if (step) step = save_config(app.config);
    if (step) step = set_autostart(app.autostart);
    if (!step) {
        app.status_message = "Error: " + step.error().message;
        return;
    }
    app.saved = app.config;
    app.saved_autostart = app.autostart;
    app.status_message = "Saved";
}

void delay_choice_row(Config& config) {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
    // A selectable's highlight reaches half the item spacing to its left:
    // keep it inside the column.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::floor(style.ItemSpacing.x / 2));
    bool first = true;
    for (uint32_t d : DELAY_CHOICES) {
        // The first choice stays where the cursor was put; the others follow it on the same line.
        if (!first) ImGui::SameLine();
        first = false;
        const std::string label = delay_label(d);
        // As high as the text, so that it sits on the label's line.
        const ImVec2 size(ImGui::CalcTextSize(label.c_str()).x + 2 * style.FramePadding.x, 0);
        // A configured delay that is not among DELAY_CHOICES highlights nothing and is kept until
        // a choice is clicked.
        if (ImGui::Selectable(label.c_str(), d == config.delay, 0, size) && d != config.delay) config.delay = d;
    }
    ImGui::PopStyleVar();
}

// Works in two passes: the rows are collected first, so that the widest label is known before
// anything is drawn, and then each label is followed by its widget at one shared x.
void settings_grid(SettingsApp& app) {
    struct Row {
        const char* label;
        std::function<void()> widget;
    };
    std::vector<Row> rows;
    rows.push_back({"Default colour", [&] { color_row(app.config); }});
    rows.push_back({"Default delay", [&] { delay_choice_row(app.config); }});
    // `s` refers to an element of the static SLIDER_ROWS, not to a loop copy, so the reference is
    // still valid when the widget runs later.
    for (const SliderRow& s : SLIDER_ROWS) rows.push_back({s.label, [&app, &s] { slider_row(app.config, s); }});
    rows.push_back({"Save folder", [&] { save_folder_row(app.config); }});
    rows.push_back({"Start with desktop", [&] { ImGui::Checkbox("launch in the tray at login", &app.autostart); }});

    float label_width = 0;
    for (const Row& row : rows) label_width = std::max(label_width, ImGui::CalcTextSize(row.label).x);
    // With the cursor at 8 and a widest label of 120, the widgets start at 8 + 120 + 16 = 144.
    const float widget_x = ImGui::GetCursorPosX() + label_width + GRID_COLUMN_GAP;
    // ImGui already leaves ItemSpacing.y between rows, so only the remainder is added: a spacing
    // of 5 gets 3 more, one of 10 gets none.
    const float row_gap = std::max(GRID_ROW_GAP - ImGui::GetStyle().ItemSpacing.y, 0.0f);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) add_space(row_gap);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(rows[i].label);
        ImGui::SameLine(widget_x);
        rows[i].widget();
    }
}

void settings_buttons_row(SettingsApp& app, Gui& gui) {
    const bool enabled = save_enabled(app);
    // EndDisabled must be called even when nothing was disabled, so neither call is conditional.
    ImGui::BeginDisabled(!enabled);
    if (ImGui::Button("Save")) save_settings(app);
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Replaces only the edited copy: the login box keeps its state, and the file changes only on
    // Save.
    if (ImGui::Button("Reset to defaults")) app.config = Config{};
    ImGui::SameLine();
    if (ImGui::Button("Close")) gui.send({WindowCommandKind::Close});
    ImGui::SameLine();
    ImGui::TextUnformatted(app.status_message.c_str());
}

void settings_panel(SettingsApp& app, Gui& gui) {
    ImGui::PushFont(gui.font(FontKind::Proportional, HEADING_SIZE));
    ImGui::TextUnformatted(TITLE);
    ImGui::PopFont();
    add_space(8);
    settings_grid(app);
    add_space(12);
    settings_buttons_row(app, gui);
    add_space(12);
    ImGui::TextDisabled("Version 0.2.0");
}

void settings_app_ui(SettingsApp& app, Gui& gui) {
    show_central_panel("##settings", ImVec2(0, 0), gui.screen_size(), true, [&] { settings_panel(app, gui); }, true);
}

void SettingsApp::update(Gui& gui) { settings_app_ui(*this, gui); }

WindowOptions settings_window_options() {
    WindowOptions options;
    options.title = TITLE;
    options.app_id = "lumenkite-settings";
    options.inner_size = ImVec2(INNER_SIZE, INNER_SIZE);
    return options;
}

std::unique_ptr<SettingsApp> create_settings_app(Config config, bool autostart) {
    auto app = std::make_unique<SettingsApp>();
    // The copy has to come before the move, which may leave `config` empty.
    app->saved = config;
    app->config = std::move(config);
    app->autostart = autostart;
    app->saved_autostart = autostart;
    return app;
}

Result<void> run_settings() {
    // The toolkit's start-up overlaps the reads below.
    prepare_window_system({});
    Config config = load_config();
    const bool autostart = autostart_enabled();
    // The factory moves out of the captured `config`, so it can hand over the loaded values only
    // once.
    return run_window(settings_window_options(), [&config, autostart](Gui&) -> std::unique_ptr<GuiApp> {
        return create_settings_app(std::move(config), autostart);
    });
}
