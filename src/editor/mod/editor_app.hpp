#pragma once
// The editor's whole state: one record per window, rebuilt into the window
// on every frame by `editor_update`.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <imgui.h>

#include "capture.hpp"
#include "config.hpp"
#include "editor/shapes/shapes.hpp"
#include "image.hpp"
#include "platform/gui/gui.hpp"

// Which face the window shows.
struct EditorMode {
    enum Kind : uint8_t {
        ChooseArea = 0, // the overlay waits for a drag
        DragArea = 1,   // a drag is under way from `start`
        Annotate = 2,   // the editor; never left once reached
    };
    Kind kind = ChooseArea;
    ImVec2 start{0, 0}; // DragArea: where the drag began, points

    static EditorMode drag_area(ImVec2 from) { return {DragArea, from}; }
    bool operator==(const EditorMode& other) const {
        return kind == other.kind && (kind != DragArea || (start.x == other.start.x && start.y == other.start.y));
    }
};

// 0 to 7 draw shapes of the ShapeKind of the same number; 8 selects and moves.
enum class Tool : uint8_t {
    Pen = 0,
    Line = 1,
    Arrow = 2,
    Rect = 3,
    Ellipse = 4,
    Marker = 5,
    Text = 6,
    Emoji = 7,
    Select = 8,
};

inline bool is_shape_tool(Tool tool) { return static_cast<uint8_t>(tool) < 8; }
inline ShapeKind tool_shape_kind(Tool tool) { return static_cast<ShapeKind>(tool); }

// What committing the text being typed does.
struct TextTarget {
    enum Kind : uint8_t {
        New = 0,      // append a new Text shape
        Existing = 1, // replace (or, when blank, delete) shapes[index]
    };
    Kind kind = New;
    size_t index = 0; // Existing only

    static TextTarget existing(size_t i) { return {Existing, i}; }
    bool operator==(const TextTarget& other) const {
        return kind == other.kind && (kind != Existing || index == other.index);
    }
};

// The text being typed, in image pixels.
struct TextEditState {
    TextTarget target;
    std::string text;                // as typed, never trimmed
    std::optional<float> box_width;  // present: the text wraps inside it
    Point anchor;                    // top-left of the first line
};

// Virtual-desktop pixels.
struct DesktopPoint {
    int32_t x = 0;
    int32_t y = 0;
};

struct EditorApp : GuiApp {
    // The capture as grabbed: the overlay's picture and the source of its
    // crop. Only the overlay reads it, so a full-screen capture, which never
    // shows the overlay, keeps its pixels in `image` alone.
    RgbaImage full_image;
    // What is annotated, copied and saved. An area capture fills it with the
    // crop; nothing reads it before then, so it holds no copy until the crop.
    RgbaImage image;
    // "shot": full_image while the overlay shows, image in Annotate.
    std::optional<Texture> shot_texture;
    // The texture that the crop replaced: the frame of the crop has painted
    // it already, so it lives until the next frame starts.
    std::optional<Texture> replaced_shot_texture;
    // As loaded when the window opened; later only save_dir is read.
    Config config;
    ShapeList history;
    std::optional<Shape> drawing;   // the stroke being dragged out
    std::optional<size_t> selected; // may be out of range after undo: check
    bool moved = false;             // the current Select drag pushed its snapshot
    Tool tool = Tool::Select;
    Rgb color{230, 50, 50};
    std::array<float, 8> widths{3, 3, 4, 3, 3, 18, 28, 56}; // by ShapeKind
    std::string current_emoji = "\U0001F600";
    std::unordered_map<std::string, Texture> emoji_textures;
    // Present exactly while a text is being typed.
    std::optional<TextEditState> text_edit;
    // The status line; empty shows the image size.
    std::string status_message;
    EditorMode mode;
    std::optional<ImVec2> overlay_pointer; // points, during the area drag
    DesktopPoint capture_origin;
    uint64_t delay = 0; // seconds, handed on by New screenshot

    void update(Gui& gui) override;
};

// The record a window starts with; `area` picks the overlay first.
std::unique_ptr<EditorApp> new_editor_app(CapturedImage capture, Config config, uint64_t delay, bool area);

// The frame method: shortcuts, then the panels of the current face.
void editor_update(EditorApp& app, Gui& gui);

// (Re)loads "shot" from image in Annotate, else from full_image.
void upload_shot_texture(EditorApp& app, Gui& gui);

// A press of Escape in this frame, any modifiers, repeats included; not taken.
bool escape_pressed(const Gui& gui);
// A press of Delete or Backspace in this frame; not taken.
bool delete_key_pressed(const Gui& gui);

struct ShortcutFlags {
    bool undo = false;
    bool redo = false;
    bool copy = false;
    bool save = false;
    bool operator==(const ShortcutFlags&) const = default;
};
ShortcutFlags editor_shortcuts(const Gui& gui, const std::optional<TextEditState>& text_edit);

// The status line: the message, or "{w} × {h} px" when there is none.
std::string status_text(const RgbaImage& image, const std::string& status_message);
void show_status_bar(const RgbaImage& image, const std::string& status_message);

// The window of a capture at (x, y) of w x h pixels: over the capture for an
// area capture (s pixels per point), else a normal window.
WindowOptions editor_window_options(int32_t x, int32_t y, uint32_t w, uint32_t h, bool area, float s);
