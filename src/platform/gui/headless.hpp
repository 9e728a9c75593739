#pragma once
// The shell without a window, for tests: the same `Gui`, a counting
// texture service, synthetic input through the same event record, and the
// window commands recorded in the order they were sent. With `render` set,
// every frame is also rasterised as a window would show it (only what
// changed is drawn and "sent"), and `screen()` gives its pixels.
//
//   HeadlessGui gui({.width = 2560, .height = 1440, .pixels_per_point = 1.5f});
//   gui.mouse_move(100, 200);
//   gui.mouse_down();
//   gui.frame([&](Gui& g) { ... });
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/gui.hpp"

struct HeadlessOptions {
    float width = 1280; // points
    float height = 800;
    float pixels_per_point = 1;
    std::span<const uint8_t> monospace_font{}; // empty: ImGui's built-in face
    bool desktop_fonts = false;              // look the sans-serif face up
    double frame_seconds = 1.0 / 60.0;       // the clock's step per frame
    bool render = false;                     // rasterise frames (textures then share pixels)
    unsigned render_helpers = 0;             // threads beside the caller's for large damage
};

struct RenderStats;

struct GuiCore;
class FakeTextureService;
class SoftTextureService;
struct HeadlessScreen;

class HeadlessGui {
public:
    explicit HeadlessGui(HeadlessOptions options = {});
    ~HeadlessGui();
    HeadlessGui(const HeadlessGui&) = delete;
    HeadlessGui& operator=(const HeadlessGui&) = delete;

    // Input, stamped with the current clock; positions in points.
    void mouse_move(float x, float y);
    void mouse_down(int button = 0, Modifiers mods = {});
    void mouse_up(int button = 0, Modifiers mods = {});
    void scroll(float dx, float dy);
    void pointer_leave();
    void key_down(Key key, Modifiers mods = {});
    void key_repeat(Key key, Modifiers mods = {});
    void key_up(Key key, Modifiers mods = {});
    void key_press(Key key, Modifiers mods = {}); // down, then up
    void type_text(std::string_view utf8);
    void focus(bool gained);
    void push(InputEvent event); // time is set to the clock
    void advance_time(double seconds);

    // One frame: the next share of the input, NewFrame, `update`, Render.
    void frame(const std::function<void(Gui&)>& update);
    void frame(GuiApp& app);
    // Frames until no input is left waiting (at least one).
    void frames_until_idle(const std::function<void(Gui&)>& update);

    Gui& gui();
    size_t pending_events() const;
    double now() const;
    ImVec2 screen_size() const;

    // Every command sent so far, in order; InnerSize also resizes the screen.
    const std::vector<WindowCommand>& commands() const;
    bool close_requested() const;
    size_t repaint_requests() const;
    size_t live_textures() const;
    std::vector<std::string> texture_names() const;
    PointerShape cursor() const; // of the last frame

    // With `render`: the window's pixels after the last frame (opaque RGBA),
    // and what the last frame sent: rectangles and pixels.
    RgbaImage screen() const;
    size_t rects_sent() const;
    size_t pixels_sent() const;
    // The next frame is sent whole, as after an expose.
    void expose();

private:
    void take_commands() const;
    ImVec2 pointer_after_pending() const;
    std::unique_ptr<GuiCore> core_;
    std::unique_ptr<Gui> gui_;
    std::shared_ptr<FakeTextureService> textures_;    // without `render`
    std::shared_ptr<SoftTextureService> soft_textures_; // with it
    std::unique_ptr<HeadlessScreen> screen_;
    HeadlessOptions options_;
    double clock_ = 0;
    mutable std::vector<WindowCommand> commands_;
    mutable size_t repaints_ = 0;
};
