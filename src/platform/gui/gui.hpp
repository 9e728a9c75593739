#pragma once
// The GUI shell: one native window running Dear ImGui, with GLFW, X11 and the
// renderer kept behind this header.
//
// How the editor and the settings window use it:
//  - Fill `WindowOptions` and call `run_window(options, creator)`. The creator
//    runs once, after the window exists, and returns the `GuiApp`; the shell
//    calls its `update(Gui&)` once per frame (ImGui's NewFrame has run, Render
//    follows) and drops the app before the window goes. A frame is drawn only
//    for input, a window event or a repaint request.
//  - Every position and size is in points: physical pixels divided by
//    `Gui::pixels_per_point()`; `system_pixels_per_point()`
//    (platform/gui/pixels_per_point.hpp) gives the same value before any
//    window exists (to place the area window).
//  - Draw with ImGui as usual, but read the frame's input through `Gui`: key
//    presses with modifiers and repeats, taking a press out before the widget
//    that would see it, the pointer, and `interact()` for the pointer terms of
//    an interactive rectangle (hovered, clicked, double-clicked, drag started,
//    dragged, drag stopped, press origin, interaction position, drag delta).
//    ImGui 1.86 has no input queue; the shell records every event and feeds
//    ImGui at most one transition per key or button per frame, so a quick
//    press and release arrive as a press in one frame and a release in the next.
//  - `font(kind, size)` for the monospace (caller's TTF) or proportional
//    (desktop sans-serif) face; `load_texture` gives a `Texture` that frees
//    itself when dropped (`share_texture` for one that borrows the image's
//    pixels instead of copying them); `set_cursor` for this frame's pointer shape.
//  - `send(WindowCommand)` on the GUI thread; from any other thread go through
//    `remote()`, which also carries the repaint request.
//  - Tests drive the same `Gui` headless (platform/gui/headless.hpp): no window,
//    synthetic input, window commands recorded in order.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "image.hpp"
#include "result.hpp"

struct WindowOptions {
    std::string title{};
    // The X11 class (instance and class name) that desktops group windows by.
    std::string app_id{};
    std::optional<ImVec2> inner_size{};     // points; 800 x 600 when absent
    std::optional<ImVec2> min_inner_size{}; // points
    std::optional<ImVec2> outer_position{}; // points, virtual desktop
    bool decorated = true;
    bool always_on_top = false;
    // TTF bytes of the monospace face; they must outlive the window. Empty: the
    // toolkit's built-in face stands in.
    std::span<const uint8_t> monospace_font{};
    // A picture for the window from the moment it shows until its first frame
    // is drawn, painted pixel for pixel from the top-left under black at
    // `picture_black_alpha`: the window shows at once instead of after the
    // renderer's start-up. It must stay alive until the creator runs.
    const RgbaImage* first_picture = nullptr;
    uint8_t picture_black_alpha = 0;
};

enum class WindowCommandKind : uint8_t {
    Close,
    Minimise,
    Restore,
    Focus,
    LeaveFullScreen,
    DecorationsOn,
    LevelNormal,
    InnerSize,     // x, y: points
    OuterPosition, // x, y: points
};

struct WindowCommand {
    WindowCommandKind kind = WindowCommandKind::Close;
    float x = 0;
    float y = 0;
    bool operator==(const WindowCommand&) const = default;
};

// Keys by meaning; letters and digits follow the keyboard layout.
enum class Key : uint16_t {
    Unknown,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    Escape, Enter, Tab, Backspace, Insert, Delete, Space,
    Left, Right, Up, Down, PageUp, PageDown, Home, End,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    LeftShift, RightShift, LeftCtrl, RightCtrl, LeftAlt, RightAlt, LeftSuper, RightSuper,
    Count,
};

struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
    // The command modifier of this desktop: Ctrl.
    bool command() const { return ctrl; }
    bool operator==(const Modifiers&) const = default;
};

inline constexpr Modifiers MOD_CTRL{.ctrl = true};
inline constexpr Modifiers MOD_SHIFT{.shift = true};
inline constexpr Modifiers MOD_CTRL_SHIFT{.ctrl = true, .shift = true};

enum class InputKind : uint8_t { Key, Button, Motion, Scroll, Char, PointerLeft, Focus };

// One recorded event. Positions are points in window coordinates.
struct InputEvent {
    InputKind kind = InputKind::Motion;
    Key key = Key::Unknown;   // Key
    int button = 0;        // Button: 0 primary, 1 secondary, 2 middle
    bool down = false;     // Key, Button; Focus: gained
    bool repeat = false;   // Key: an auto-repeat while held (down is true)
    Modifiers mods{};      // Key, Button: modifiers held at the event
    float x = 0, y = 0;    // Button, Motion: pointer; Scroll: offsets
    char32_t codepoint = 0; // Char
    double time = 0;       // seconds
    bool taken = false;    // taken out by Gui::take_key_presses
};

struct PressedKey {
    Modifiers mods{};
    bool repeat = false;
};

// The pointer terms of one interactive rectangle in one frame.
struct Response {
    ImVec2 min{0, 0};
    ImVec2 max{0, 0};
    bool hovered = false;
    bool clicked = false;        // primary press and release without a drag
    bool double_clicked = false; // the second of two quick clicks (clicked too)
    bool drag_started = false;
    bool dragged = false;        // every frame of a drag while the button is held
    bool drag_stopped = false;
    std::optional<ImVec2> hover_pos{};
    // Where the press owned by this rectangle went down; kept in the frame of
    // its release.
    std::optional<ImVec2> press_origin{};
    // The pointer while this rectangle owns a press (also in its release frame).
    std::optional<ImVec2> interact_pos{};
    ImVec2 drag_delta{0, 0}; // pointer movement during this frame of a drag
};

enum class PointerShape : uint8_t { Default, Crosshair, Text, Grab, Grabbing, Move, ResizeHorizontal };

enum class FontKind : uint8_t { Proportional, Monospace };

// A press that moves less than this (points) and is released sooner than
// CLICK_MAX_SECONDS is a click; otherwise it becomes a drag.
inline constexpr float CLICK_MAX_DISTANCE = 6.0f;
inline constexpr double CLICK_MAX_SECONDS = 0.8;
// The second press of a double click follows the first click within this time.
inline constexpr double DOUBLE_CLICK_MAX_SECONDS = 0.3;

class TextureService;

// A texture in the GUI; freed when the handle is dropped.
class Texture {
public:
    Texture() = default;
    Texture(std::shared_ptr<TextureService> service, ImTextureID id, uint32_t width, uint32_t height);
    Texture(Texture&& other) noexcept;
    Texture& operator=(Texture&& other) noexcept;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    ~Texture();

    ImTextureID id() const { return id_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    explicit operator bool() const { return service_ != nullptr; }

private:
    void release();
    std::shared_ptr<TextureService> service_;
    ImTextureID id_ = nullptr;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

// The window as other threads reach it: commands and the repaint request.
class GuiRemote {
public:
    virtual ~GuiRemote() = default;
    virtual void send(WindowCommand command) = 0;
    virtual void request_repaint() = 0;
};

struct GuiCore;

// The GUI context handed to every frame.
class Gui {
public:
    explicit Gui(GuiCore& core) : core_(core) {}
    Gui(const Gui&) = delete;
    Gui& operator=(const Gui&) = delete;

    float pixels_per_point() const;
    ImVec2 screen_size() const; // the window's inner size, points
    double time() const;        // seconds, the frame's clock

    // This frame's events in order, taken ones included (flagged).
    std::span<const InputEvent> events() const;
    // Presses of `key` in this frame, repeats included, not taken out.
    std::vector<PressedKey> key_presses(Key key) const;
    bool key_pressed(Key key) const;
    bool key_down(Key key) const;
    // Takes the presses of `key` that `which` accepts out of this frame's
    // input, so that no widget and no later query sees them; the key stays
    // hidden from ImGui until it is released. Returns how many were taken.
    size_t take_key_presses(Key key, const std::function<bool(const PressedKey&)>& which = {});
    // Modifiers held after this frame's events.
    Modifiers modifiers() const;
    // Characters typed in this frame, UTF-8.
    std::string text_input() const;

    // The pointer after this frame's events; none outside the window.
    std::optional<ImVec2> pointer_pos() const;
    // Where the current press of the primary button went down.
    std::optional<ImVec2> press_origin() const;
    bool button_down(int button) const;
    ImVec2 pointer_delta() const; // movement during this frame

    // An interactive rectangle (screen points) in the current ImGui window,
    // sensing clicks and drags of the primary button; `id` is unique within
    // that window. The layout cursor is left where it was. As everywhere in
    // ImGui, a window is hovered only from the frame after its first one.
    Response interact(const char* id, ImVec2 min, ImVec2 max);

    // The face at `size_points`; a size not baked yet gives the nearest baked
    // one for now, and the atlas is rebuilt with it before the next frame.
    // The pointer is good for this frame only (a rebuild replaces the fonts).
    ImFont* font(FontKind kind, float size_points);
    // Bakes the characters of `text` that the monospace face has, from the
    // next frame on; until then they show as the face's missing glyph.
    void want_monospace_glyphs(std::string_view text);

    // A texture of straight-alpha RGBA pixels: linear filtering, clamped
    // edges, no mipmaps. `name` is for debugging and tests.
    Texture load_texture(std::string_view name, const RgbaImage& image);
    // The same without a copy: the texture draws from `image`'s own pixels,
    // so `image` must outlive it with its pixels unchanged (a screenshot
    // held once, not twice).
    Texture share_texture(std::string_view name, const RgbaImage& image);

    // The pointer shape for this frame; without a call the shell follows ImGui's.
    void set_cursor(PointerShape cursor);

    // Applied in order after the frame.
    void send(WindowCommand command);
    void request_repaint();
    // For other threads; stays safe to use after the window has gone.
    std::shared_ptr<GuiRemote> remote() const;

private:
    GuiCore& core_;
};

// The application interface the window runner drives.
class GuiApp {
public:
    virtual ~GuiApp() = default;
    virtual void update(Gui& gui) = 0;
};

using AppCreator = std::function<std::unique_ptr<GuiApp>(Gui&)>;

// Starts the toolkit's slow start-up (fonts, the ImGui context) on another thread, so
// that it overlaps whatever the caller does next; the next `run_window` takes
// it over (with the same monospace face it goes fastest). Optional: without
// it `run_window` starts the same work itself.
void prepare_window_system(std::span<const uint8_t> monospace_font);
// Waits for a preparation that no window will take over and undoes it.
void cancel_window_system();

// Runs a native window until it closes. "No display" and any GLFW failure
// come back as an error with the toolkit's text.
Result<void> run_window(const WindowOptions& options, AppCreator create);

// Straight-alpha colour from premultiplied components (ImGui blends straight).
ImU32 straight_from_premultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
inline ImU32 rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) { return IM_COL32(r, g, b, a); }
