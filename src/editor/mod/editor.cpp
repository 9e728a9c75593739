/*
 * Opens the annotation window around a finished capture and drives its frames. run_editor loads
 * the settings, sets the window options and passes run_window a factory, which turns the pending
 * capture into an EditorApp whose update leads to editor_update. That function keeps a fixed
 * order: drop the replaced texture, take Escape away from an open popup, then either show the area
 * overlay and return, or act on shortcuts and lay out toolbar, status line and canvas. The
 * EditorApp record carries the state from frame to frame.
 */
#include "editor/mod/editor.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "config.hpp"
#include "editor/mod/canvas.hpp"
#include "editor/mod/editor_app.hpp"
#include "editor/mod/overlay.hpp"
#include "editor/mod/save.hpp"
#include "editor/mod/toolbar.hpp"
#include "editor/shapes/font.hpp"
#include "platform/gui/gui.hpp"
#include "platform/gui/panels.hpp"
#include "platform/gui/pixels_per_point.hpp"

namespace {

const ImVec2 SCREEN_CAPTURE_SIZE{1100, 760};
const ImVec2 SCREEN_CAPTURE_MIN_SIZE{640, 400};

// What the creator owns until the window asks for the app.
struct PendingEditor {
    CapturedImage capture;
    Config config;
    uint64_t delay = 0;
    bool area = false;
};

// Shift must match exactly, so Ctrl+Z and Ctrl+Shift+Z stay two different shortcuts; a caller that
// accepts both asks twice.
bool any_ctrl_press(const Gui& gui, Key key, bool with_shift) {
    for (const PressedKey& press : gui.key_presses(key)) {
        if (press.mods.command() && press.mods.shift == with_shift) return true;
    }
    return false;
}

} // namespace

std::unique_ptr<EditorApp> new_editor_app(CapturedImage capture, Config config, uint64_t delay, bool area) {
    auto app = std::make_unique<EditorApp>();
    // The face that is never shown keeps no pixels: the overlay only reads
    // full_image and fills image with its crop; a full-screen capture never
    // shows the overlay.
    if (area) {
        app->full_image = std::move(capture.image);
    } else {
        app->image = std::move(capture.image);
    }
    app->capture_origin = {capture.x, capture.y};
    // Colour and widths are copied out before the move below empties config. No texture is made
    // here: an empty shot_texture makes the first frame upload it.
    app->color = config.color;
    app->widths = widths_array(config.widths);
    app->config = std::move(config);
    app->delay = delay;
    app->mode.kind = area ? EditorMode::ChooseArea : EditorMode::Annotate;
    app->tool = Tool::Select;
    return app;
}

WindowOptions editor_window_options(int32_t x, int32_t y, uint32_t w, uint32_t h, bool area, float s) {
    WindowOptions options;
    options.title = "Lumenkite";
    options.app_id = "lumenkite";
    options.monospace_font = builtin_font_data();
    if (area) {
        // Capture pixels become points: at s = 2 a 2560 x 1440 capture at x = 1920 gives a 1280 x
        // 720 window at x = 960.
        options.outer_position = ImVec2(static_cast<float>(x) / s, static_cast<float>(y) / s);
        options.inner_size = ImVec2(static_cast<float>(w) / s, static_cast<float>(h) / s);
        options.decorated = false;
        options.always_on_top = true;
    } else {
        options.inner_size = SCREEN_CAPTURE_SIZE;
        options.min_inner_size = SCREEN_CAPTURE_MIN_SIZE;
    }
    return options;
}

void prepare_editor() { prepare_window_system(builtin_font_data()); }
void cancel_editor() { cancel_window_system(); }

Result<void> run_editor(CapturedImage capture, bool area, uint64_t delay) {
    Config config = load_config();

    // Reads the position and size from capture, so it has to come before capture is moved into the
    // pending record.
    WindowOptions options = editor_window_options(capture.x, capture.y, capture.image.width, capture.image.height,
                                                  area, area ? system_pixels_per_point() : 1.0f);

    // On the heap and shared, so first_picture below keeps pointing at the same image however
    // often the lambda is copied.
    auto pending = std::make_shared<PendingEditor>(PendingEditor{std::move(capture), std::move(config), delay, area});
    if (area) {
        // The overlay's own first frame, shown while the renderer starts.
        options.first_picture = &pending->capture.image;
        options.picture_black_alpha = OVERLAY_DIM_ALPHA;
    }
    // Moves the capture and settings out of the pending record, so the factory is good for one
    // call.
    return run_window(options, [pending](Gui&) -> std::unique_ptr<GuiApp> {
        return new_editor_app(std::move(pending->capture), std::move(pending->config), pending->delay, pending->area);
    });
}

void EditorApp::update(Gui& gui) { editor_update(*this, gui); }

bool escape_pressed(const Gui& gui) { return gui.key_pressed(Key::Escape); }

bool delete_key_pressed(const Gui& gui) { return gui.key_pressed(Key::Delete) || gui.key_pressed(Key::Backspace); }

ShortcutFlags editor_shortcuts(const Gui& gui, const std::optional<TextEditState>& text_edit) {
    ShortcutFlags flags;
    // Still reported while a text is being typed; editor_update is what ignores undo and redo
    // then.
    flags.undo = any_ctrl_press(gui, Key::Z, false);
    flags.redo = any_ctrl_press(gui, Key::Y, false) || any_ctrl_press(gui, Key::Y, true) ||
                 any_ctrl_press(gui, Key::Z, true);
    if (!text_edit) flags.copy = any_ctrl_press(gui, Key::C, false) || any_ctrl_press(gui, Key::C, true);
    flags.save = any_ctrl_press(gui, Key::S, false) || any_ctrl_press(gui, Key::S, true);
    return flags;
}

// Set mode and the matching image first, since mode picks the source. Call it at most once a
// frame: a second call would overwrite replaced_shot_texture and free a texture this frame may
// have painted.
void upload_shot_texture(EditorApp& app, Gui& gui) {
    const RgbaImage& source = app.mode.kind == EditorMode::Annotate ? app.image : app.full_image;
    Texture texture = gui.share_texture("shot", source);
    // This frame may have painted the old one: it goes at the next frame.
    app.replaced_shot_texture = std::move(app.shot_texture);
    app.shot_texture = std::move(texture);
}

std::string status_text(const RgbaImage& image, const std::string& status_message) {
    if (!status_message.empty()) return status_message;
    return std::to_string(image.width) + " \u00d7 " + std::to_string(image.height) + " px";
}

void show_status_bar(const RgbaImage& image, const std::string& status_message) {
    // Unformatted, so a percent sign in a message, such as one from a file name, is shown as it
    // is.
    ImGui::TextUnformatted(status_text(image, status_message).c_str());
}

void editor_update(EditorApp& app, Gui& gui) {
    app.replaced_shot_texture.reset(); // the frame that painted it has been drawn
    if (!app.shot_texture) upload_shot_texture(app, gui);
    // Escape meant for an open popup (colour picker, emoji palette, New
    // screenshot menu) closes only that popup: it is taken out of the frame
    // so neither the editor nor the text being typed sees it.
    if (app.mode.kind == EditorMode::Annotate && escape_pressed(gui) &&
        ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) {
        gui.take_key_presses(Key::Escape);
        // Level 0 closes the whole stack of popups, nested ones included; true gives the focus
        // back to the window beneath.
        ImGui::ClosePopupToLevel(0, true);
    }
    // Read after the block above, so an Escape that closed a popup no longer counts.
    bool esc = escape_pressed(gui);
    ImVec2 screen = gui.screen_size();

    if (app.mode.kind != EditorMode::Annotate) {
        if (esc) gui.send({WindowCommandKind::Close});
        // If the selection ends inside this call and switches to Annotate, the editor's panels
        // still wait for the next frame because of the return.
        show_central_panel("##area", ImVec2(0, 0), screen, false, [&] { show_area_selection(app, gui); });
        return;
    }

    ShortcutFlags flags = editor_shortcuts(gui, app.text_edit);
    // While a text is being typed, Delete, Backspace, undo, redo and Escape are not handled here,
    // so they cannot change shapes or close the window.
    if (!app.text_edit) {
        if (delete_key_pressed(gui)) {
            // The selection is cleared along with the deletion, since the old index would
            // afterwards name another shape or none.
            std::optional<size_t> selected = std::exchange(app.selected, std::nullopt);
            if (selected) delete_shape(app.history, *selected);
        }
        if (flags.undo) undo(app.history);
        if (flags.redo) redo(app.history);
        if (esc) {
            // Escape steps back one level at a time: the first press drops the selection, the next
            // closes the window.
            if (app.selected) {
                app.selected.reset();
            } else {
                gui.send({WindowCommandKind::Close});
            }
        }
    }
    // Neither commits the text being typed: Ctrl+S saves without it.
    if (flags.copy) copy_to_clipboard(app);
    if (flags.save) save_screenshot(app);

    // The two bars come first because their heights bound the canvas: in a 1100 x 760 window, bars
    // of 40 and 24 leave it (0, 40) to (1100, 736).
    float top = show_top_panel("##toolbar", screen, [&] { show_toolbar_panel(app, gui); });
    float bottom = show_bottom_panel("##status", screen, [&] { show_status_bar(app.image, app.status_message); });
    show_central_panel("##canvas", ImVec2(0, top), ImVec2(screen.x, screen.y - bottom), true,
                       [&] { show_canvas(app, gui); });
}
