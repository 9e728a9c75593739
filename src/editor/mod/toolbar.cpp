/*
 * Paints the editor's toolbar and turns its clicks into changes of EditorApp or calls to undo,
 * copy, save and close. toolbar_layout works out where each item goes, show_toolbar puts the
 * cursor there, and the button helpers allocate an ImGui item, pick colours from its state and
 * paint it by hand. Two buttons carry popups, whose closing click is tracked from press to release
 * in the window's storage, so toggle_popup_on_click has to run every frame. toolbar_wrap_height
 * reuses the same layout to tell how much height wrapping adds.
 */
#include "editor/mod/toolbar.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include <imgui.h>
#include <imgui_internal.h>

#include "editor/mod/canvas.hpp"
#include "editor/mod/editor_app.hpp"
#include "editor/mod/emoji_palette.hpp"
#include "editor/mod/emoji_texture.hpp"
#include "editor/mod/new_capture.hpp"
#include "editor/mod/save.hpp"
#include "editor/mod/toolbar_icons.hpp"
#include "editor/mod/toolbar_layout.hpp"
#include "platform/gui/gui.hpp"

namespace {

// Also the row height given to wrap_toolbar and the base for the Text icon's font size.
constexpr float BUTTON_SIZE = 32.0f;
constexpr float BUTTON_ROUNDING = 6.0f;
constexpr float EMOJI_PICTURE_SIZE = 22.0f;
constexpr float PANEL_SPACE = 4.0f;
constexpr float SLIDER_WIDTH = 140.0f;

constexpr const char* NEW_SCREENSHOT_POPUP = "new_screenshot_popup";
constexpr const char* EMOJI_POPUP = "emoji_popup";

struct ToolButton {
    Tool tool;
    const char* hover_text;
};

// This order is the order in the row, and toolbar_layout takes the number of tool slots from the
// array's size.
constexpr std::array<ToolButton, 9> TOOL_BUTTONS{{
    {Tool::Select, "Select / move (Delete removes)"},
    {Tool::Pen, "Pen"},
    {Tool::Line, "Line"},
    {Tool::Arrow, "Arrow"},
    {Tool::Rect, "Rectangle"},
    {Tool::Ellipse, "Ellipse"},
    {Tool::Marker, "Marker"},
    {Tool::Text, "Text"},
    {Tool::Emoji, "Emoji \xE2\x80\x94 pick one, then click the screenshot"},
}};

struct SliderSpec {
    size_t index;
    const char* text;
    float min;
    float max;
};

std::optional<SliderSpec> slider_for(Tool tool) {
    switch (tool) {
    case Tool::Select:
        return std::nullopt;
    case Tool::Text:
        return SliderSpec{6, "Size", 1, 120};
    case Tool::Emoji:
        return SliderSpec{7, "Size", 1, 200};
    default:
        // The enumerator's value doubles as the index into app.widths, so reordering Tool changes
        // which stored width a tool gets and could make it share Text's 6 or Emoji's 7.
        return SliderSpec{static_cast<size_t>(tool), "Width", 1, 60};
    }
}

enum class ButtonState : uint8_t { Inactive, Hovered, Active, NonInteractive };

// ImGui's colours for a framed widget in each state, in the terms the toolbar
// paints with: a fill, an outline and the foreground (text) colour. The
// selected tool takes the solid active colour, which no other state uses.
struct WidgetVisuals {
    ImU32 fill = 0;
    ImU32 stroke = 0;
    float stroke_width = 0;
    ImU32 foreground = 0;
};

// Reads the style table directly, so the style's global Alpha is not applied, as
// ImGui::GetColorU32 would do.
ImU32 style_colour(ImGuiCol idx, float alpha_factor = 1.0f) {
    ImVec4 c = ImGui::GetStyle().Colors[idx];
    c.w *= alpha_factor;
    return ImGui::ColorConvertFloat4ToU32(c);
}

// Hovered and pressed buttons get an outline of at least 1 point even where the style's frame
// border is 0, so the state shows in more than the fill.
WidgetVisuals visuals_for(ButtonState state) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float border = style.FrameBorderSize;
    switch (state) {
    case ButtonState::Inactive:
        return {style_colour(ImGuiCol_FrameBg), style_colour(ImGuiCol_Border), border, style_colour(ImGuiCol_Text)};
    case ButtonState::Hovered:
        return {style_colour(ImGuiCol_FrameBgHovered), style_colour(ImGuiCol_Border), std::max(border, 1.0f),
                style_colour(ImGuiCol_Text)};
    case ButtonState::Active:
        return {style_colour(ImGuiCol_FrameBgActive), style_colour(ImGuiCol_Border), std::max(border, 1.0f),
                style_colour(ImGuiCol_Text)};
    case ButtonState::NonInteractive:
        // As ImGui draws a disabled widget.
        return {style_colour(ImGuiCol_FrameBg, style.DisabledAlpha), style_colour(ImGuiCol_Border, style.DisabledAlpha),
                border, style_colour(ImGuiCol_TextDisabled)};
    }
    return {};
}

// tool_button uses this in place of the state's fill, so the chosen tool stays marked while
// hovered or pressed.
ImU32 selection_fill() { return style_colour(ImGuiCol_ButtonActive); }
ImU32 selection_stroke() { return style_colour(ImGuiCol_Text); }
ImU32 weak_text_colour() { return style_colour(ImGuiCol_TextDisabled); }

ImU32 opaque(Rgb c) { return IM_COL32(c[0], c[1], c[2], 255); }

struct ButtonResult {
    ImVec2 min{0, 0};
    ImVec2 max{0, 0};
    ButtonState state = ButtonState::Inactive;
    bool clicked = false;
    bool hovered = false;
    bool hovered_through_popup = false; // also while an open popup blocks it
};

// A 32-point square in the row; disabled ones only sense hovering.
ButtonResult allocate_button(const char* id, bool enabled) {
    ButtonResult r;
    if (!enabled) ImGui::BeginDisabled();
    r.clicked = ImGui::InvisibleButton(id, ImVec2(BUTTON_SIZE, BUTTON_SIZE));
    // ImGui reports a disabled item as not hovered unless asked this way, and disabled buttons
    // show their hover text too.
    r.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    bool active = ImGui::IsItemActive();
    r.hovered_through_popup =
        ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled | ImGuiHoveredFlags_AllowWhenBlockedByPopup);
    if (!enabled) ImGui::EndDisabled();
    r.min = ImGui::GetItemRectMin();
    r.max = ImGui::GetItemRectMax();
    if (!enabled) {
        r.state = ButtonState::NonInteractive;
        r.clicked = false;
    } else if (active || r.clicked) {
        // A click is reported at the release, when the item is no longer active; counting it keeps
        // the pressed look for that frame.
        r.state = ButtonState::Active;
    } else if (r.hovered) {
        r.state = ButtonState::Hovered;
    }
    return r;
}

// The rounded square with its outline inside the edge.
void paint_button_background(ImDrawList& painter, const ButtonResult& b, ImU32 fill, const WidgetVisuals& v) {
    painter.AddRectFilled(b.min, b.max, fill, BUTTON_ROUNDING);
    if (v.stroke_width > 0 && (v.stroke >> IM_COL32_A_SHIFT) != 0) {
        // A stroke is centred on its path, so moving the path in by half its width keeps it within
        // the square: 1 point gives an inset of 0.5 and a rounding of 5.5.
        float half = v.stroke_width / 2;
        painter.PathRect(ImVec2(b.min.x + half, b.min.y + half), ImVec2(b.max.x - half, b.max.y - half),
                         BUTTON_ROUNDING - half);
        painter.PathStroke(v.stroke, ImDrawFlags_Closed, v.stroke_width);
    }
}

void hover_text(const ButtonResult& b, const char* text) {
    if (b.hovered) ImGui::SetTooltip("%s", text);
}

// A click on the button of an open popup closes it. ImGui closes the popup
// at the press (it lands outside the popup), and the open popup keeps the
// button from seeing that press, so the release over the button completes
// the click here. True for that closing click.
bool toggle_popup_on_click(const ButtonResult& b, const char* popup) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Hashed from the popup's own id, so each popup has a separate flag. It is set at the press
    // and cleared at the release.
    ImGuiID closing_press = ImHashStr("closing_press", 0, ImGui::GetID(popup));
    bool open = ImGui::IsPopupOpen(popup);
    // At the press the popup still counts as open here, which is the one chance to note that the
    // press hit its button.
    if (open && b.hovered_through_popup && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        storage->SetBool(closing_press, true);
    }
    // The flag is cleared wherever the release happens, but only a release over the button counts
    // as the closing click.
    if (storage->GetBool(closing_press) && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        storage->SetBool(closing_press, false);
        return b.hovered_through_popup;
    }
    // Not reached in the frame that completes a closing click, so that click cannot open the popup
    // again.
    if (b.clicked && !open) ImGui::OpenPopup(popup);
    return false;
}

// The popup below its button.
bool begin_popup_below(const ButtonResult& b, const char* popup) {
    // When the result is true the caller must call ImGui::EndPopup.
    if (!ImGui::IsPopupOpen(popup)) return false;
    ImGui::SetNextWindowPos(ImVec2(b.min.x, b.max.y + 2), ImGuiCond_Appearing);
    return ImGui::BeginPopup(popup);
}

ButtonResult action_button(ActionIcon kind, bool enabled, const char* text) {
    char id[24];
    // The icon's number makes the id, so each kind may stand in the toolbar only once.
    std::snprintf(id, sizeof id, "##action%d", static_cast<int>(kind));
    ButtonResult b = allocate_button(id, enabled);
    WidgetVisuals v = visuals_for(b.state);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    paint_button_background(painter, b, v.fill, v);
    ImU32 colour = enabled ? opaque(ACTION_ICON_COLOURS[static_cast<size_t>(kind)])
                           : scale_premultiplied(weak_text_colour(), 0.6f);
    paint_action_icon(painter, kind, b.min, b.max, colour);
    hover_text(b, text);
    return b;
}

// Positions 1 to 9 of the row; true when this button was clicked.
bool tool_button(EditorApp& app, Gui& gui, const ToolButton& button) {
    char id[16];
    std::snprintf(id, sizeof id, "##tool%d", static_cast<int>(button.tool));
    ButtonResult b = allocate_button(id, true);
    WidgetVisuals v = visuals_for(b.state);
    bool selected = app.tool == button.tool;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    paint_button_background(painter, b, selected ? selection_fill() : v.fill, v);
    if (button.tool == Tool::Emoji) {
        // Without a texture the button shows no picture but still works.
        if (std::optional<ImTextureID> texture = emoji_texture(app, gui, app.current_emoji)) {
            ImVec2 c((b.min.x + b.max.x) / 2, (b.min.y + b.max.y) / 2);
            float half = EMOJI_PICTURE_SIZE / 2;
            painter.AddImage(*texture, ImVec2(c.x - half, c.y - half), ImVec2(c.x + half, c.y + half));
        }
    } else {
        std::optional<Rgb> own = tool_icon_colour(button.tool);
        // An icon with a colour of its own keeps it when selected; the others take the selection's
        // or the state's foreground.
        ImU32 colour = own ? opaque(*own) : selected ? selection_stroke() : v.foreground;
        ImFont* font = gui.font(FontKind::Proportional, TEXT_ICON_FONT_RATIO * BUTTON_SIZE);
        paint_tool_icon(painter, button.tool, b.min, b.max, colour, font);
    }
    hover_text(b, button.hover_text);
    // Already true for the click that opens the palette, so opening and closing it both pick the
    // tool.
    bool clicked = b.clicked;
    if (button.tool == Tool::Emoji) {
        // The click that closes the palette also picks the tool.
        if (toggle_popup_on_click(b, EMOJI_POPUP)) clicked = true;
        if (begin_popup_below(b, EMOJI_POPUP)) {
            emoji_palette_menu(app, gui);
            ImGui::EndPopup();
        }
    }
    return clicked;
}

// The toolkit's vertical separator, across the row's height.
void separator(ImVec2 top, float height) {
    ImGui::GetWindowDrawList()->AddLine(top, ImVec2(top.x, top.y + height), ImGui::GetColorU32(ImGuiCol_Separator));
}

void colour_button(EditorApp& app) {
    float rgb[3] = {app.color[0] / 255.0f, app.color[1] / 255.0f, app.color[2] / 255.0f};
    ImGui::ColorEdit3("##colour", rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel);
    // This runs every frame, so an untouched colour must survive the trip through float: 128 / 255
    // comes back as 128 by rounding, where truncation could lose a step.
    for (size_t i = 0; i < 3; ++i) app.color[i] = static_cast<uint8_t>(std::lround(std::clamp(rgb[i], 0.0f, 1.0f) * 255.0f));
}

void width_slider(EditorApp& app) {
    std::optional<SliderSpec> spec = slider_for(app.tool);
    if (!spec) return;
    ImGui::SetNextItemWidth(SLIDER_WIDTH);
    // NoRoundToFormat keeps values finer than the one decimal shown, and AlwaysClamp holds values
    // typed after Ctrl+click to the range as well.
    ImGui::SliderFloat(spec->text, &app.widths[spec->index], spec->min, spec->max, "%.1f",
                       ImGuiSliderFlags_NoRoundToFormat | ImGuiSliderFlags_AlwaysClamp);
}

// The slider with the longer of its texts: its place is kept for every tool,
// Select too, so that nothing after it moves when the tool changes.
float slider_slot_width() {
    float text = std::max(ImGui::CalcTextSize("Width").x, ImGui::CalcTextSize("Size").x);
    return SLIDER_WIDTH + ImGui::GetStyle().ItemInnerSpacing.x + text;
}

// The row's groups, between separators: New screenshot; the tools; colour and
// slider; Undo and Redo; Copy, Save, Save as… and Close.
enum Group : size_t { NEW_SHOT, TOOLS, STYLE, HISTORY, ACTIONS };

// The groups must follow the order of Group, and their items the order of the at calls in
// show_toolbar, since both go by index. That makes 1, 9, 2, 2 and 4 items.
ToolbarLayout toolbar_layout(float available) {
    const ImGuiStyle& style = ImGui::GetStyle();
    std::vector<std::vector<float>> groups{
        {BUTTON_SIZE},
        std::vector<float>(TOOL_BUTTONS.size(), BUTTON_SIZE),
        {ImGui::GetFrameHeight(), slider_slot_width()},
        {BUTTON_SIZE, BUTTON_SIZE},
        {BUTTON_SIZE, BUTTON_SIZE, BUTTON_SIZE, BUTTON_SIZE},
    };
    ToolbarSpacing spacing{.item = style.ItemSpacing.x, .separator = 1, .row_height = BUTTON_SIZE,
                           .line = style.ItemSpacing.y};
    return wrap_toolbar(groups, available, spacing);
}

void show_toolbar(EditorApp& app, Gui& gui) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ToolbarLayout layout = toolbar_layout(ImGui::GetContentRegionAvail().x);
    // Centres items lower than the row: a frame 20 points high is moved down by (32 - 20) / 2 = 6.
    auto at = [&](size_t group, size_t item, float height = BUTTON_SIZE) {
        ImVec2 p = layout.items[group][item];
        ImGui::SetCursorScreenPos(ImVec2(origin.x + p.x, origin.y + p.y + (BUTTON_SIZE - height) / 2));
    };
    for (ImVec2 top : layout.separators) separator(ImVec2(origin.x + top.x, origin.y + top.y), BUTTON_SIZE);

    at(NEW_SHOT, 0);
    ButtonResult new_shot = action_button(ActionIcon::NewScreenshot, true, "New screenshot");
    // Toggled before the popup is begun, so the menu appears in the same frame as the click.
    toggle_popup_on_click(new_shot, NEW_SCREENSHOT_POPUP);
    if (begin_popup_below(new_shot, NEW_SCREENSHOT_POPUP)) {
        new_capture_menu(app, gui);
        ImGui::EndPopup();
    }

    // Applied only after the loop, so that every tool button of this frame is painted from the
    // same app.tool.
    std::optional<Tool> clicked;
    for (size_t i = 0; i < TOOL_BUTTONS.size(); ++i) {
        at(TOOLS, i);
        if (tool_button(app, gui, TOOL_BUTTONS[i])) clicked = TOOL_BUTTONS[i].tool;
    }
    if (clicked) {
        // Runs while the old tool and selection are still set.
        commit_text_edit(app);
        app.tool = *clicked;
        app.selected.reset();
    }

    at(STYLE, 0, ImGui::GetFrameHeight());
    colour_button(app);
    at(STYLE, 1, ImGui::GetFrameHeight());
    width_slider(app);

    at(HISTORY, 0);
    // Enabled by the stack as it stands before the click; the commit then comes first, so that
    // undo works on the history it leaves.
    if (action_button(ActionIcon::Undo, !app.history.undo_stack.empty(), "Undo (Ctrl+Z)").clicked) {
        commit_text_edit(app);
        undo(app.history);
    }
    at(HISTORY, 1);
    if (action_button(ActionIcon::Redo, !app.history.redo_stack.empty(), "Redo (Ctrl+Y)").clicked) {
        commit_text_edit(app);
        redo(app.history);
    }
    at(ACTIONS, 0);
    // Copying and both saves commit before they act, as undo and redo do.
    if (action_button(ActionIcon::Copy, true, "Copy to clipboard (Ctrl+C)").clicked) {
        commit_text_edit(app);
        copy_to_clipboard(app);
    }
    at(ACTIONS, 1);
    if (action_button(ActionIcon::Save, true, "Save (Ctrl+S)").clicked) {
        commit_text_edit(app);
        save_screenshot(app);
    }
    at(ACTIONS, 2);
    if (action_button(ActionIcon::SaveAs, true, "Save as\xE2\x80\xA6").clicked) {
        commit_text_edit(app);
        save_screenshot_as(app); // waits for the dialog
    }
    at(ACTIONS, 3);
    if (action_button(ActionIcon::Close, true, "Close (Esc)").clicked) {
        // Only a request to the window: the function still runs to its end, so the frame is
        // finished normally.
        gui.send(WindowCommand{WindowCommandKind::Close});
    }
    // Below the last line, as the row's own height.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + layout.height + ImGui::GetStyle().ItemSpacing.y));
}

} // namespace

// The space above and below stays the same however the row wraps, so toolbar_wrap_height leaves it
// out.
void show_toolbar_panel(EditorApp& app, Gui& gui) {
    ImGui::Dummy(ImVec2(0, PANEL_SPACE));
    show_toolbar(app, gui);
    ImGui::Dummy(ImVec2(0, PANEL_SPACE));
}

// Extra height in points, 0 while the row fits on one line. If wrap_toolbar gives 68 for the
// window's width and 32 for an unlimited one, the result is 36.
float toolbar_wrap_height(float window_width) {
    // The top panel keeps the window's padding on either side.
    const float available = window_width - 2 * ImGui::GetStyle().WindowPadding.x;
    // An infinite width never forces a wrap, so the second call yields the one-line height. Both
    // calls read the current ImGui style, so a context must exist.
    return toolbar_layout(available).height - toolbar_layout(std::numeric_limits<float>::infinity()).height;
}
