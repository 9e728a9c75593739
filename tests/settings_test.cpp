/*
 * Drives the settings window with simulated mouse and key input, then checks the app's state and
 * the files left in a temporary home. SettingsHome and its files have to come before
 * SettingsWindow, whose constructor reads the configuration and the autostart state. A click goes
 * from an item's name to its ImGui ID, to a centre in a layout scanned once and shared by the
 * tests, and to mouse events followed by frames until idle. IDs and hover state come from ImGui's
 * current context, which must be the window's own. A few tests check comparison, colour conversion
 * and window options without a window.
 */
#include "icon/settings.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "config.hpp"
#include "platform/autostart.hpp"
#include "platform/gui/headless.hpp"
#include "platform/gui/panels.hpp"
#include "platform/process.hpp"
#include "test_files.hpp"

namespace fs = std::filesystem;

namespace {

// The layout scan and the driven window both use this size, so positions found in one hold in the
// other.
constexpr float SIZE = 520;
// ImGui derives an item's ID from its label, so this text also finds the check box.
constexpr const char* CHECK_BOX = "launch in the tray at login";

using test_files::read_text;
using test_files::write_text;

// Repeats ImGui's own hashing: the label, seeded with the window's ID. That matches items placed
// directly in the window; one inside a further ID scope needs that scope's ID as the seed, as the
// colour button does. Before the window's first frame the result is 0, which ImGui uses for no
// item.
ImGuiID item_id(const char* name) {
    const ImGuiWindow* window = ImGui::FindWindowByName("##settings");
    return window ? ImHashStr(name, 0, window->ID) : 0;
}

// The colour button sits inside ColorEdit3's own ID scope.
ImGuiID colour_button_id() { return ImHashStr("##ColorButton", 0, item_id("##color")); }

// A temporary HOME with the files the settings window reads and writes.
class SettingsHome : public test_files::TempHome {
public:
    SettingsHome() : TempHome("settings_test_") {}
    fs::path config_toml() const { return config() / "lumenkite/config.toml"; }
    fs::path entry() const { return config() / "autostart/lumenkite.desktop"; }
};

// The window as run_settings opens it, driven frame by frame.
class SettingsWindow {
public:
    // The configuration and autostart state are read here once, so a file written after this point
    // does not reach the app.
    SettingsWindow() : app_(create_settings_app(load_config(), autostart_enabled())) {
        run();
        run(); // ImGui hovers only windows it knew in the frame before
    }

    SettingsApp& app() { return *app_; }
    HeadlessGui& gui() { return gui_; }

    // The helpers below queue input and then call this, so the app has handled it before they look
    // at the result.
    void run() { gui_.frames_until_idle([&](Gui& g) { app_->update(g); }); }

    // The frame's text as ImGui logs it, line by line.
    std::string transcript() {
        // Draws the panel itself instead of calling update, because logging has to start inside
        // the window and before its first item. The text is copied there too: ImGui empties its
        // log buffer when logging finishes.
        std::string log;
        gui_.frame([&](Gui& g) {
            show_central_panel("##settings", ImVec2(0, 0), g.screen_size(), true, [&] {
                ImGui::LogToBuffer();
                settings_panel(*app_, g);
                log = GImGui->LogBuffer.c_str();
            }, true);
        });
        return log;
    }

    // An unknown item fails the test without ending it, and the point returned lies outside the
    // window, so a click there hits no widget.
    ImVec2 centre(ImGuiID id) {
        const auto& found = layout();
        auto it = found.find(id);
        EXPECT_NE(it, found.end()) << "no item " << id;
        return it == found.end() ? ImVec2(-1, -1) : it->second;
    }
    ImVec2 centre(const char* name) { return centre(item_id(name)); }

    // Parks the pointer in the bottom right corner, away from the widgets, so that hovering does
    // not change how they are drawn.
    void move_away() {
        gui_.mouse_move(SIZE - 2, SIZE - 2);
        run();
    }

    // The frames after the move let ImGui settle which item is hovered before the button goes
    // down.
    void click_at(ImVec2 at, Modifiers mods = {}) {
        gui_.mouse_move(at.x, at.y);
        run();
        gui_.mouse_down(0, mods);
        gui_.mouse_up(0, mods);
        run();
        gui_.advance_time(1); // no double click with the next one
    }
    void click(const char* name) { click_at(centre(name)); }

    // Ctrl+click on a slider, then typing a value and Enter.
    void type_into_slider(const char* name, const std::string& text) {
        // Ctrl is sent both as a key and as the click's modifier. It is released before the
        // typing, since ImGui's text fields ignore characters while Ctrl is held. The frames in
        // between let the slider turn into a text field that can receive them.
        gui_.key_down(Key::LeftCtrl);
        click_at(centre(name), MOD_CTRL);
        gui_.key_up(Key::LeftCtrl);
        run();
        gui_.type_text(text);
        run();
        gui_.key_press(Key::Enter);
        run();
        move_away();
    }

    // Whether Save takes clicks: ImGui hovers a disabled item but flags it.
    bool save_clickable() {
        const ImVec2 at = centre("Save");
        gui_.mouse_move(at.x, at.y);
        run();
        // Has to be read before move_away, which changes the hovered item.
        const bool enabled = GImGui->HoveredId == item_id("Save") && !GImGui->HoveredIdDisabled;
        move_away();
        // Each call also checks that the drawn button agrees with the app's own rule.
        EXPECT_EQ(enabled, save_enabled(*app_));
        return enabled;
    }

    // Labels of the delay buttons drawn with the selection's background.
    std::vector<std::string> selected_delays() {
        // A hovered entry is drawn in a different colour from a merely selected one, so the search
        // for the Header colour needs the pointer elsewhere.
        move_away();
        const ImGuiWindow* window = ImGui::FindWindowByName("##settings");
        const ImU32 header = ImGui::GetColorU32(ImGuiCol_Header);
        std::vector<std::string> selected;
        for (const char* label : {"Off", "3 s", "5 s", "7 s", "10 s"}) {
            const ImVec2 c = centre(label);
            const auto& vtx = window->DrawList->VtxBuffer;
            // ImGui stores a plain filled rectangle as four vertices in order round its corners,
            // so vertices i and i + 2 are top left and bottom right. Other shapes use other vertex
            // counts, hence a step of 1 and not 4. From a wrong start the pair is, for example,
            // top right and bottom left, and no point passes the test between them.
            for (int i = 0; i + 3 < vtx.Size; ++i) {
                if (vtx[i].col != header || vtx[i + 2].col != header) continue;
                const ImVec2 a = vtx[i].pos, b = vtx[i + 2].pos;
                if (c.x > a.x && c.x < b.x && c.y > a.y && c.y < b.y) {
                    selected.push_back(label);
                    break;
                }
            }
        }
        return selected;
    }

private:
    // Where each item is, found once by hovering over the whole window of its
    // own context: the layout does not depend on the values shown.
    static const std::map<ImGuiID, ImVec2>& layout() {
        // The static makes the scan run once per process. The scan creates a second ImGui context,
        // so the caller's is put back afterwards; otherwise later lookups would go to the wrong
        // one. The IDs found stay valid for other contexts because they are hashes of names.
        static const std::map<ImGuiID, ImVec2> found = [] {
            ImGuiContext* const current = ImGui::GetCurrentContext();
            std::map<ImGuiID, ImVec2> centres = scan_layout();
            ImGui::SetCurrentContext(current);
            return centres;
        }();
        return found;
    }

    static std::map<ImGuiID, ImVec2> scan_layout() {
        HeadlessGui gui({.width = SIZE, .height = SIZE});
        auto app = create_settings_app(Config{}, false);
        // Two frames before the scan, for the same reason as in the constructor: hovering needs a
        // window known from an earlier frame.
        gui.frame(*app);
        gui.frame(*app);
        std::map<ImGuiID, std::pair<ImVec2, ImVec2>> boxes;
        // Samples 260 rows by 173 columns, one frame each, or 44,980 frames, which is why the
        // result is kept. An item lower than 2 pixels or narrower than 3 could fall between the
        // samples.
        for (float y = 1; y < SIZE; y += 2) {
            for (float x = 1; x < SIZE; x += 3) {
                gui.mouse_move(x, y);
                gui.frame(*app);
                const ImGuiID id = GImGui->HoveredId;
                if (id == 0) continue;
                // The first hit makes a box of a single point, and later hits on the same item
                // stretch it.
                auto [it, fresh] = boxes.try_emplace(id, ImVec2(x, y), ImVec2(x, y));
                it->second.first = ImMin(it->second.first, ImVec2(x, y));
                it->second.second = ImMax(it->second.second, ImVec2(x, y));
            }
        }
        std::map<ImGuiID, ImVec2> centres;
        for (const auto& [id, box] : boxes) {
            // An item hit from x = 100 to x = 160 gets its centre at 130. The hits bound the area
            // that takes the mouse, which need not be the area drawn.
            centres[id] = ImVec2((box.first.x + box.second.x) / 2, (box.first.y + box.second.y) / 2);
        }
        return centres;
    }

    // Declared before app_, so it is built first and destroyed last, and the app lives wholly
    // within its lifetime.
    HeadlessGui gui_{{.width = SIZE, .height = SIZE}};
    std::unique_ptr<SettingsApp> app_;
};

// The entry a Save should write. The running executable is this test program, so its path is the
// one expected in Exec, in quotes.
std::string entry_text() {
    return "[Desktop Entry]\nType=Application\nName=Lumenkite\nExec=\"" + current_executable_path().value() + "\"\n";
}

} // namespace

// A plain comparison would find NaN different from itself, and a comparison of bytes would tell
// 0.0 from -0.0 and nan from -nan. The table rules out both.
TEST(SettingsCompare, WidthsAsNumbersWithNaNEqualToNaN) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float a, b;
        bool differ;
    } cases[] = {
        {3, 3, false}, {3, 4, true}, {0.0f, -0.0f, false}, {nan, nan, false}, {nan, -nan, false},
        {nan, 3, true}, {3, nan, true}, {inf, inf, false}, {inf, -inf, true}, {inf, nan, true},
    };
    // Changes one of the eight widths at a time and leaves the others equal, so a field left out
    // of the comparison shows up by its index.
    for (size_t field = 0; field < 8; ++field) {
        for (const Case& c : cases) {
            std::array<float, 8> wa = widths_array(Widths{}), wb = wa;
            wa[field] = c.a;
            wb[field] = c.b;
            Config a, b;
            a.widths = widths_from_array(wa);
            b.widths = widths_from_array(wb);
            EXPECT_EQ(configs_differ(a, b), c.differ) << field << ": " << c.a << " vs " << c.b;
        }
    }
}

TEST(SettingsCompare, EveryOtherFieldExactly) {
    const Config base;
    Config c = base;
    EXPECT_FALSE(configs_differ(c, base));
    c.delay = 4;
    EXPECT_TRUE(configs_differ(c, base));
    for (size_t i = 0; i < 3; ++i) {
        c = base;
        // The cast wraps 255 to 0, so the channel changes whatever its default is.
        c.color[i] = static_cast<uint8_t>(c.color[i] + 1);
        EXPECT_TRUE(configs_differ(c, base)) << i;
    }
    // Blanks count, whether a space, a tab or a no-break space in UTF-8: a folder is compared as
    // it stands, without trimming.
    for (const char* dir : {" ", "\t", "a", "\xc2\xa0"}) {
        c = base;
        c.save_dir = dir;
        EXPECT_TRUE(configs_differ(c, base)) << dir;
        Config other = c;
        other.save_dir += " ";
        EXPECT_TRUE(configs_differ(c, other)) << dir;
    }
}

TEST(SettingsColour, EveryByteSurvivesTheColourButton) {
    // The second channel runs from 255 down while the first runs up, so a mix-up of the two would
    // show as well.
    for (int b = 0; b < 256; ++b) {
        const std::array<uint8_t, 3> colour{static_cast<uint8_t>(b), static_cast<uint8_t>(255 - b), 50};
        EXPECT_EQ(color_from_floats(color_to_floats(colour)), colour) << b;
    }
    // Values outside 0 to 1 go to the nearest end. NaN has no nearest end, and converting it to an
    // integer is undefined in C++, so it needs a fixed answer, here 0.
    EXPECT_EQ(color_from_floats({-1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN()}),
              (std::array<uint8_t, 3>{0, 255, 0}));
}

TEST(SettingsWindowOptions, TitleClassAndSize) {
    const WindowOptions o = settings_window_options();
    EXPECT_EQ(o.title, "Lumenkite settings");
    EXPECT_EQ(o.app_id, "lumenkite-settings");
    ASSERT_TRUE(o.inner_size.has_value());
    EXPECT_EQ(o.inner_size->x, 520);
    EXPECT_EQ(o.inner_size->y, 520);
    // With no minimum the window may become smaller than its content, the situation the scrolling
    // test at the end sets up.
    EXPECT_FALSE(o.min_inner_size.has_value());
    EXPECT_FALSE(o.outer_position.has_value());
    EXPECT_TRUE(o.decorated);
    EXPECT_FALSE(o.always_on_top);
    EXPECT_TRUE(o.monospace_font.empty());
}

TEST(SettingsWindow, LabelsAndWidgetsInTheirOrder) {
    SettingsHome home;
    SettingsWindow w;
    // In ImGui's log, braces enclose the value of a framed field and square brackets a button or
    // check mark. The version is part of the text, so this string has to change along with it.
    EXPECT_EQ(w.transcript(),
              "Lumenkite settings\n"
              "Default colour\n"
              "Default delay Off 3 s 5 s 7 s 10 s\n"
              "Pen width { 3.0 }\n"
              "Line width { 3.0 }\n"
              "Arrow width { 4.0 }\n"
              "Rectangle width { 3.0 }\n"
              "Ellipse width { 3.0 }\n"
              "Marker width { 18.0 }\n"
              "Text size (px) { 28.0 }\n"
              "Emoji size (px) { 56.0 }\n"
              "Save folder { empty = Pictures }\n"
              "Start with desktop [ ] launch in the tray at login\n"
              "[ Save ] [ Reset to defaults ] [ Close ]\n"
              "Version 0.2.0");

    // One widget per row, in the second column, top to bottom.
    const std::vector<ImGuiID> column = {
        colour_button_id(), item_id("Off"), item_id("##pen"), item_id("##line"), item_id("##arrow"),
        item_id("##rect"), item_id("##ellipse"), item_id("##marker"), item_id("##text"), item_id("##emoji"),
        item_id("##save_dir"), item_id(CHECK_BOX), item_id("Save"),
    };
    // Strictly growing centres mean that no two of these widgets share a row.
    for (size_t i = 1; i < column.size(); ++i) {
        EXPECT_GT(w.centre(column[i]).y, w.centre(column[i - 1]).y) << i;
    }
    const float widget_x = w.centre(item_id("##pen")).x;
    EXPECT_LT(w.centre(colour_button_id()).x, widget_x);
    const float y = w.centre("Off").y;
    // The delay buttons share one row, and each lies to the right of the one before.
    float x = 0;
    for (const char* label : {"Off", "3 s", "5 s", "7 s", "10 s"}) {
        EXPECT_EQ(w.centre(label).y, y) << label;
        EXPECT_GT(w.centre(label).x, x) << label;
        x = w.centre(label).x;
    }
    EXPECT_EQ(w.selected_delays(), std::vector<std::string>{"Off"});
}

// Values that no widget would produce must be shown as they are and left alone. A slider that
// clamped its value on being drawn would make the configuration differ from the file and enable
// Save without any edit. 28.25 is shown as 28.2 by the one-decimal format, while the value held
// must still equal the loaded one.
TEST(SettingsWindow, HandEditedValuesLeaveSaveDisabled) {
    struct Case {
        const char* file;
        const char* shown; // a line of the transcript
    } cases[] = {
        {"delay = 4\n", "Default delay Off 3 s 5 s 7 s 10 s"},
        {"[widths]\npen = 500.0\n", "Pen width { 500.0 }"},
        {"[widths]\npen = nan\n", "Pen width { nan }"},
        {"[widths]\npen = -nan\n", "Pen width { -nan }"},
        {"[widths]\nline = inf\n", "Line width { inf }"},
        {"[widths]\narrow = 0.0\n", "Arrow width { 0.0 }"},
        {"[widths]\nrect = -3.0\n", "Rectangle width { -3.0 }"},
        {"[widths]\nemoji = 1000.0\n", "Emoji size (px) { 1000.0 }"},
        {"[widths]\ntext = 28.25\n", "Text size (px) { 28.2 }"},
        {"save_dir = \" /shots \"\n", "Save folder {  /shots  }"},
    };
    for (const Case& c : cases) {
        SettingsHome home;
        write_text(home.config_toml(), c.file);
        SettingsWindow w;
        // A second, separate load of the same file, to compare with what the window holds after
        // all the hovering.
        const Config loaded = load_config();
        const std::string transcript = w.transcript();
        // The line breaks on both sides make this match a whole line, so extra text before or
        // after the value fails.
        EXPECT_NE(transcript.find(std::string("\n") + c.shown + "\n"), std::string::npos) << c.file << transcript;
        // Hovering every slider moves none of them.
        for (const char* slider : {"##pen", "##line", "##arrow", "##rect", "##ellipse", "##marker", "##text", "##emoji"}) {
            const ImVec2 at = w.centre(slider);
            w.gui().mouse_move(at.x, at.y);
            w.run();
        }
        EXPECT_FALSE(w.save_clickable()) << c.file;
        EXPECT_FALSE(configs_differ(w.app().config, loaded)) << c.file;
        // Only the delay case starts with d. Its 4 matches none of the offered 0, 3, 5, 7 and 10,
        // so no button may look selected.
        if (c.file[0] == 'd') {
            EXPECT_EQ(w.selected_delays(), std::vector<std::string>{}) << c.file;
        }
    }
}

// Save follows a comparison with the saved values, not a record that something was touched, so
// typing the old value again disables it.
TEST(SettingsWindow, ASliderTypedToAndBack) {
    SettingsHome home;
    SettingsWindow w;
    w.type_into_slider("##pen", "4");
    EXPECT_EQ(w.app().config.widths.pen, 4.0f);
    EXPECT_TRUE(w.save_clickable());
    w.type_into_slider("##pen", "3");
    EXPECT_EQ(w.app().config.widths.pen, 3.0f);
    EXPECT_FALSE(w.save_clickable());
}

TEST(SettingsWindow, TypedValuesStayInTheSliderRange) {
    struct Case {
        const char* slider;
        const char* typed;
        float Widths::*field;
        float expected;
    } cases[] = {
        {"##pen", "500", &Widths::pen, 60}, {"##marker", "-5", &Widths::marker, 1}, {"##text", "500", &Widths::text, 120},
        {"##emoji", "500", &Widths::emoji, 200}, {"##emoji", "0", &Widths::emoji, 1}, {"##line", "12.5", &Widths::line, 12.5f},
    };
    for (const Case& c : cases) {
        SettingsHome home;
        SettingsWindow w;
        w.type_into_slider(c.slider, c.typed);
        EXPECT_EQ(w.app().config.widths.*c.field, c.expected) << c.slider << " " << c.typed;
    }
}

TEST(SettingsWindow, NaNInTheFileStaysSavedAfterASave) {
    SettingsHome home;
    write_text(home.config_toml(), "[widths]\npen = nan\n");
    SettingsWindow w;
    EXPECT_FALSE(w.save_clickable());
    // Save is disabled until something differs, so another setting is changed to make a save
    // possible.
    w.click("5 s");
    ASSERT_TRUE(w.save_clickable());
    w.click("Save");
    EXPECT_EQ(w.app().status_message, "Saved");
    // The configuration and its saved copy now both hold NaN. If NaN counted as different from
    // itself, Save would stay enabled after every save.
    EXPECT_FALSE(w.save_clickable());
    EXPECT_TRUE(std::isnan(load_config().widths.pen));
}

TEST(SettingsWindow, ATrailingBlankInTheSaveFolderCounts) {
    SettingsHome home;
    write_text(home.config_toml(), "save_dir = \"/srv/shots\"\n");
    SettingsWindow w;
    w.click("##save_dir");
    // The click puts the cursor wherever it lands in the text; End makes sure that the blank goes
    // after the last character.
    w.gui().key_press(Key::End);
    w.gui().type_text(" ");
    w.run();
    EXPECT_EQ(w.app().config.save_dir, "/srv/shots ");
    EXPECT_TRUE(w.save_clickable());
    w.click("Save");
    EXPECT_EQ(w.app().status_message, "Saved");
    EXPECT_EQ(load_config().save_dir, "/srv/shots ");
}

TEST(SettingsWindow, TheColourPickerOpenedAndClosedChangesNothing) {
    SettingsHome home;
    SettingsWindow w;
    w.click_at(w.centre(colour_button_id()));
    // Stops here if the picker did not open, since the checks below would then pass without
    // testing anything.
    ASSERT_EQ(GImGui->OpenPopupStack.Size, 1);
    // Over the picker without pressing, then a click outside closes it.
    for (float dx : {30.0f, 60.0f, 90.0f}) {
        const ImVec2 at = w.centre(colour_button_id());
        w.gui().mouse_move(at.x + dx, at.y + dx);
        w.run();
    }
    w.click_at(ImVec2(SIZE - 10, SIZE - 10));
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);
    // With no file in the home the colour is the default, and it must come through the picker's
    // floating-point values unchanged.
    EXPECT_EQ(w.app().config.color, (std::array<uint8_t, 3>{230, 50, 50}));
    EXPECT_FALSE(w.save_clickable());
}

TEST(SettingsWindow, TheColourPickerEditsTheColour) {
    SettingsHome home;
    SettingsWindow w;
    w.click_at(w.centre(colour_button_id()));
    ASSERT_EQ(GImGui->OpenPopupStack.Size, 1);
    // A click in the picker's saturation and value square.
    const ImVec2 at = w.centre(colour_button_id());
    // The offset is taken from the colour button because the picker opens next to it, and the
    // layout scan knows no items of the picker.
    w.click_at(ImVec2(at.x + 20, at.y + 60));
    EXPECT_NE(w.app().config.color, (std::array<uint8_t, 3>{230, 50, 50}));
    // Closes the picker first: while a popup is open, ImGui does not let the window behind it be
    // hovered, and save_clickable relies on hovering.
    w.click_at(ImVec2(SIZE - 10, SIZE - 10));
    EXPECT_TRUE(w.save_clickable());
}

TEST(SettingsWindow, DelayButtons) {
    SettingsHome home;
    write_text(home.config_toml(), "delay = 4\n");
    SettingsWindow w;
    EXPECT_EQ(w.selected_delays(), std::vector<std::string>{});
    w.click("3 s");
    EXPECT_EQ(w.app().config.delay, 3u);
    EXPECT_EQ(w.selected_delays(), std::vector<std::string>{"3 s"});
    EXPECT_TRUE(w.save_clickable());
    // A second click on the selected delay must leave it selected, not switch it off.
    w.click("3 s");
    EXPECT_EQ(w.app().config.delay, 3u);
    EXPECT_EQ(w.selected_delays(), std::vector<std::string>{"3 s"});
    w.click("10 s");
    EXPECT_EQ(w.app().config.delay, 10u);
    EXPECT_EQ(w.selected_delays(), std::vector<std::string>{"10 s"});
}

TEST(SettingsWindow, ResetOnTheDefaultsKeepsSaveDisabledAndTheCheckBox) {
    SettingsHome home;
    // Set before the window is built, so that the app starts with the box ticked.
    ASSERT_TRUE(set_autostart(true));
    SettingsWindow w;
    ASSERT_TRUE(w.app().autostart);
    w.click("Reset to defaults");
    // Reset covers the configuration and not the check box. Here the configuration already had its
    // defaults, so nothing differs from the saved state.
    EXPECT_FALSE(w.save_clickable());
    EXPECT_TRUE(w.app().autostart);
    EXPECT_EQ(w.app().status_message, "");
    EXPECT_FALSE(fs::exists(home.config_toml()));
}

TEST(SettingsWindow, ResetGivesTheDefaultsAndWritesNothing) {
    SettingsHome home;
    const std::string file = "delay = 7\ncolor = [1, 2, 3]\nsave_dir = \"x\"\n[widths]\npen = 9.0\nemoji = 100.0\n";
    write_text(home.config_toml(), file);
    SettingsWindow w;
    w.click("Reset to defaults");
    EXPECT_FALSE(configs_differ(w.app().config, Config{}));
    // Reset changes the edited copy and leaves the saved one at 7; that difference is what enables
    // Save.
    EXPECT_EQ(w.app().saved.delay, 7u);
    EXPECT_TRUE(w.save_clickable());
    EXPECT_EQ(read_text(home.config_toml()), file);
    w.click("Save");
    // Save writes the whole configuration afresh, so nothing of the earlier text remains.
    EXPECT_EQ(read_text(home.config_toml()), format_config(Config{}));
}

TEST(SettingsWindow, TheCheckBoxAloneEnablesSaveAndSaveWritesTheEntry) {
    SettingsHome home;
    SettingsWindow w;
    EXPECT_FALSE(w.save_clickable());
    w.click(CHECK_BOX);
    EXPECT_TRUE(w.app().autostart);
    EXPECT_TRUE(w.save_clickable());
    w.click("Save");
    EXPECT_EQ(w.app().status_message, "Saved");
    EXPECT_EQ(read_text(home.entry()), entry_text());
    // One Save writes both files, even when just the check box has changed.
    EXPECT_EQ(read_text(home.config_toml()), format_config(Config{}));
    EXPECT_FALSE(w.save_clickable());

    // The saved state is now on. Off enables Save, on again disables it, and the third click
    // leaves the box off, so this Save removes the entry.
    w.click(CHECK_BOX);
    EXPECT_TRUE(w.save_clickable());
    w.click(CHECK_BOX);
    EXPECT_FALSE(w.save_clickable());
    w.click(CHECK_BOX);
    w.click("Save");
    EXPECT_FALSE(fs::exists(home.entry()));
    // Removing the entry leaves its folder in place, where other programs may keep theirs.
    EXPECT_TRUE(fs::is_directory(home.entry().parent_path()));
}

TEST(SettingsWindow, ADisabledSaveTakesNoClick) {
    SettingsHome home;
    SettingsWindow w;
    w.click("Save");
    EXPECT_EQ(w.app().status_message, "");
    // Even the configuration folder is missing, so neither opening the window nor the click has
    // written anything there.
    EXPECT_FALSE(fs::exists(home.config()));
}

TEST(SettingsWindow, AConfigurationFolderThatIsAFile) {
    SettingsHome home;
    // A file sits where the program's folder belongs, so writing config.toml beneath it fails with
    // ENOTDIR, number 20 on Linux.
    write_text(home.config() / "lumenkite", "");
    SettingsWindow w;
    w.click("3 s");
    w.click(CHECK_BOX);
    w.click("Save");
    EXPECT_EQ(w.app().status_message, "Error: Not a directory (os error 20)");
    // The configuration is written before the autostart entry, and a failure there ends the Save:
    // the autostart folder has not even been created.
    EXPECT_FALSE(fs::exists(home.entry().parent_path()));
    EXPECT_TRUE(w.save_clickable());
    // The saved copy keeps its old values after a failure, so the edits still count as unsaved and
    // Save can be tried again.
    EXPECT_EQ(w.app().saved.delay, 0u);
}

TEST(SettingsWindow, AnAutostartFolderThatIsAFile) {
    SettingsHome home;
    write_text(home.entry().parent_path(), "");
    SettingsWindow w;
    w.click(CHECK_BOX);
    w.click("Save");
    // Here the first half of the Save succeeds and the second fails. The configuration is on disk,
    // yet the saved autostart state stays off, which keeps Save enabled.
    EXPECT_EQ(read_text(home.config_toml()), format_config(Config{}));
    EXPECT_EQ(w.app().status_message, "Error: Not a directory (os error 20)");
    EXPECT_TRUE(w.save_clickable());
    EXPECT_FALSE(w.app().saved_autostart);
    // Once the way is clear, the same Save goes through.
    fs::remove(home.entry().parent_path());
    w.click("Save");
    EXPECT_EQ(w.app().status_message, "Saved");
    EXPECT_EQ(read_text(home.entry()), entry_text());
}

TEST(SettingsWindow, SavedStaysUntilTheNextSave) {
    SettingsHome home;
    SettingsWindow w;
    w.click("7 s");
    w.click("Save");
    EXPECT_EQ(w.app().status_message, "Saved");
    EXPECT_FALSE(w.save_clickable());
    Config expected;
    expected.delay = 7;
    EXPECT_EQ(read_text(home.config_toml()), format_config(expected));
    // The status message follows Close on the same row, so it is found on the same line of the
    // log.
    EXPECT_NE(w.transcript().find("[ Close ] Saved\n"), std::string::npos);

    w.click("5 s");
    // An edit does not clear the message, so Saved can stand beside an enabled Save.
    EXPECT_EQ(w.app().status_message, "Saved");
    EXPECT_TRUE(w.save_clickable());
    // 7 is the saved delay since the Save above, not the default of 0, so returning to it leaves
    // nothing to save.
    w.click("7 s");
    EXPECT_FALSE(w.save_clickable());
}

TEST(SettingsWindow, CloseWritesNothing) {
    SettingsHome home;
    SettingsWindow w;
    w.click("7 s");
    w.click(CHECK_BOX);
    w.click("Close");
    EXPECT_TRUE(w.gui().close_requested());
    // Close sends exactly one window command and asks for nothing else, although two edits are
    // pending.
    EXPECT_EQ(w.gui().commands(), (std::vector<WindowCommand>{{WindowCommandKind::Close}}));
    EXPECT_FALSE(fs::exists(home.config()));
}

TEST(SettingsWindow, AnUnparsableFileIsKeptAsBak) {
    SettingsHome home;
    // The array is never closed, so the file does not parse and the window starts from the
    // defaults.
    const std::string broken = "delay = 3\ncolor = [1, 2\n# the rest of a careful edit\n";
    write_text(home.config_toml(), broken);
    write_text(home.config_toml().string() + ".bak", "an older copy\n");
    SettingsWindow w;
    EXPECT_FALSE(configs_differ(w.app().config, Config{}));
    w.click("5 s");
    w.click("Save");
    EXPECT_EQ(w.app().status_message, "Saved");
    // The broken text takes the place of the older backup, so just the latest unreadable file is
    // kept.
    EXPECT_EQ(read_text(home.config_toml().string() + ".bak"), broken);
    Config expected;
    expected.delay = 5;
    EXPECT_EQ(read_text(home.config_toml()), format_config(expected));
    // The next Save has nothing to keep.
    w.click("7 s");
    w.click("Save");
    // Had the second Save made a backup as well, this would hold the valid file with delay 5 and
    // the broken text would be lost.
    EXPECT_EQ(read_text(home.config_toml().string() + ".bak"), broken);
}

TEST(SettingsWindow, ScrollsWhenTheWindowIsSmallerThanItsContent) {
    SettingsHome home;
    SettingsWindow w;
    w.gui().gui().send({WindowCommandKind::InnerSize, 520, 200});
    w.run();
    // ImGui works out how far a window can scroll from the content size of the frame before, so
    // the new height needs further frames to take effect.
    w.run();
    const ImGuiWindow* panel = ImGui::FindWindowByName("##settings");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Size.y, 200);
    EXPECT_GT(panel->ScrollMax.y, 0);
    // The wheel acts on the window under the pointer, so the pointer first goes to the middle of
    // the 520x200 panel.
    w.gui().mouse_move(260, 100);
    // Far more than the content needs, so the position must stop at the maximum.
    w.gui().scroll(0, -30);
    w.run();
    EXPECT_EQ(panel->Scroll.y, panel->ScrollMax.y);
}
