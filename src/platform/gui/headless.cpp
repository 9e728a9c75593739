/*
 * Runs the GUI without a window, on a clock of its own. Input calls queue events stamped with that
 * clock, and frame() applies them through the same begin_frame and end_frame a window uses,
 * collects the commands sent, and then moves the clock on. With rendering on, a software renderer
 * fills a picture in memory; otherwise a fake texture service stands in and nothing is drawn.
 * Input takes effect only when a frame runs, and one frame may leave events waiting.
 */
#include "platform/gui/headless.hpp"

#include <algorithm>
#include <cmath>

#include "platform/gui/gui_core.hpp"
#include "platform/gui/input_record.hpp"
#include "platform/gui/soft_renderer.hpp"
#include "utf8.hpp"

namespace {

// The atlas needs a texture id for ImGui to draw with; nothing samples it.
void mark_atlas_uploaded(FontSet& fonts) {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Called for its side effect: it builds the atlas if that has not happened yet, and ImGui
    // asserts in NewFrame on an unbuilt one. The pixels themselves are not used.
    fonts.atlas->GetTexDataAsAlpha8(&pixels, &w, &h);
    fonts.atlas->SetTexID(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(0xF0F0)));
}

} // namespace

// A window's pixels in memory, filled through the same strips a window has.
struct HeadlessScreen : StripSink {
    static constexpr size_t SLOTS = 16;
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    std::vector<uint32_t> strips;
    explicit HeadlessScreen(unsigned helpers) : renderer(helpers) {}
    SoftRenderer renderer;
    RenderStats last;
    // Asks the renderer for a complete picture. Set for the first frame and again by expose().
    bool full = true;

    void resize(int w, int h) {
        // An unchanged size keeps the pixels, so areas that a frame does not send still show what
        // earlier frames drew.
        if (w == width && h == height) return;
        width = w;
        height = h;
        pixels.assign(size_t(std::max(w, 0)) * size_t(std::max(h, 0)), 0);
        strips.assign(SLOTS * size_t(std::max(w, 0)) * BAND_ROWS, 0);
    }
    size_t slots() const override { return SLOTS; }
    uint32_t* strip(size_t slot, size_t& stride) override {
        stride = size_t(width);
        // The slots lie one after another, each BAND_ROWS rows of the full width.
        return strips.data() + slot * size_t(width) * BAND_ROWS;
    }
    void send(size_t slot, int top, const PixelRect& r) override {
        size_t stride = 0;
        const uint32_t* from = strip(slot, stride);
        // The rectangle is in screen coordinates with exclusive ends, and top is the screen row of
        // the strip's first row. With top 64, screen row 70 is read from strip row 6.
        for (int y = r.y0; y < r.y1; ++y) {
            std::copy_n(from + size_t(y - top) * stride + size_t(r.x0), size_t(r.x1 - r.x0),
                        pixels.data() + size_t(y) * size_t(width) + size_t(r.x0));
        }
    }
    // Nothing to flush, as send() has already copied the pixels.
    void finish() override {}
};

HeadlessGui::HeadlessGui(HeadlessOptions options) : options_(options) {
    core_ = std::make_unique<GuiCore>();
    // begin_frame divides by this value, so zero or a negative option falls back to 1.
    core_->pixels_per_point = options.pixels_per_point > 0 ? options.pixels_per_point : 1.0f;
    core_->screen_size = ImVec2(options.width, options.height);
    core_->fonts = make_font_set(core_->pixels_per_point, options.monospace_font,
                                 options.desktop_fonts ? load_proportional_face() : std::vector<uint8_t>());
    if (options.render) {
        soft_textures_ = std::make_shared<SoftTextureService>();
        soft_textures_->adopt_atlas(*core_->fonts.atlas);
        core_->textures = soft_textures_;
        screen_ = std::make_unique<HeadlessScreen>(options.render_helpers);
    } else {
        mark_atlas_uploaded(core_->fonts);
        textures_ = std::make_shared<FakeTextureService>();
        core_->textures = textures_;
    }
    // Comes after the fonts are made, because the context is created over their atlas. The flag
    // below in turn needs the context this makes current.
    init_imgui(*core_);
    // Lets ImGui go past 65,536 vertices in one draw list with 16-bit indices, by giving draw
    // commands a vertex offset.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    gui_ = std::make_unique<Gui>(*core_);
}

HeadlessGui::~HeadlessGui() {
    // Gui holds a reference to the core, so it goes first. The context follows while the core
    // still holds the font atlas it uses.
    gui_.reset();
    shutdown_imgui(*core_);
}


void HeadlessGui::push(InputEvent event) {
    // Replaces the time of 0 that the callers below pass in.
    event.time = clock_;
    push_event(core_->input, event);
}

void HeadlessGui::mouse_move(float x, float y) { push(motion_event(ImVec2(x, y), 0)); }

// The pointer as it will be once the waiting events are applied.
ImVec2 HeadlessGui::pointer_after_pending() const {
    // Starts from the pointer as last applied and lets the latest waiting motion win. After
    // mouse_move(10, 20), a mouse_down before the next frame lands at (10, 20).
    std::optional<ImVec2> at = core_->input.pointer;
    for (const InputEvent& e : core_->input.pending) {
        if (e.kind == InputKind::Motion) at = ImVec2(e.x, e.y);
    }
    return at.value_or(ImVec2(0, 0));
}

void HeadlessGui::mouse_down(int button, Modifiers mods) {
    ImVec2 at = pointer_after_pending();
    push(button_event(button, true, mods, at, 0));
}

void HeadlessGui::mouse_up(int button, Modifiers mods) {
    ImVec2 at = pointer_after_pending();
    push(button_event(button, false, mods, at, 0));
}

void HeadlessGui::scroll(float dx, float dy) { push(scroll_event(dx, dy, 0)); }
void HeadlessGui::pointer_leave() { push(pointer_left_event(0)); }

void HeadlessGui::key_down(Key key, Modifiers mods) {
    push(key_event(key, true, false, mods, 0));
}
void HeadlessGui::key_repeat(Key key, Modifiers mods) {
    push(key_event(key, true, true, mods, 0));
}
void HeadlessGui::key_up(Key key, Modifiers mods) {
    push(key_event(key, false, false, mods, 0));
}
void HeadlessGui::key_press(Key key, Modifiers mods) {
    // Queues both transitions at once, but a frame applies at most one per key, so the release
    // needs a second frame. frames_until_idle runs both.
    key_down(key, mods);
    key_up(key, mods);
}

void HeadlessGui::type_text(std::string_view utf8) {
    // Makes character events only; code that looks for key presses does not see this text.
    for (char32_t c : decode_utf8(utf8)) push(char_event(c, 0));
}

void HeadlessGui::focus(bool gained) { push(focus_event(gained, 0)); }

// Affects later events and frames. Events already queued keep their earlier stamp.
void HeadlessGui::advance_time(double seconds) { clock_ += seconds; }

void HeadlessGui::frame(const std::function<void(Gui&)>& update) {
    begin_frame(*core_, clock_);
    update(*gui_);
    end_frame(*core_);
    // Runs before the size is computed below, so an InnerSize sent during update already sets this
    // frame's picture size, while ImGui lays out to it from the next frame.
    take_commands();
    if (screen_) {
        const float ppp = core_->pixels_per_point;
        // Points to whole pixels, rounded to nearest: 333 points at 1.5 give 499.5, so 500.
        const int w = static_cast<int>(std::lround(core_->screen_size.x * ppp));
        const int h = static_cast<int>(std::lround(core_->screen_size.y * ppp));
        screen_->resize(w, h);
        screen_->last = screen_->renderer.render(*ImGui::GetDrawData(), soft_textures_->lookup(), w, h, *screen_,
                                                 screen_->full);
        screen_->full = false;
    }
    // Must wait until the draw data has been rendered, since that refers to the old atlas. A
    // rebuilt atlas then needs its texture registered again before the next frame.
    if (rebuild_fonts_if_needed(core_->fonts)) {
        if (soft_textures_) {
            soft_textures_->adopt_atlas(*core_->fonts.atlas);
        } else {
            mark_atlas_uploaded(core_->fonts);
        }
    }
    // A fixed step, so timing does not depend on how fast the test runs.
    clock_ += options_.frame_seconds;
}

void HeadlessGui::frame(GuiApp& app) {
    frame([&](Gui& g) { app.update(g); });
}

void HeadlessGui::frames_until_idle(const std::function<void(Gui&)>& update) {
    // Runs at least one frame even with nothing waiting. Repaint requests do not prolong the loop,
    // only queued events do.
    do {
        frame(update);
    } while (pending_events() > 0);
}

void HeadlessGui::take_commands() const {
    // Draining empties the queue, so a command is recorded once however often the accessors call
    // this. Several repaint requests between two drains count as one.
    bool repaint = false;
    for (const WindowCommand& c : core_->commands->drain(repaint)) {
        commands_.push_back(c);
        // Plays the part of the desktop by granting the new size. Other commands are just
        // recorded.
        if (c.kind == WindowCommandKind::InnerSize) core_->screen_size = ImVec2(c.x, c.y);
    }
    if (repaint) ++repaints_;
}

Gui& HeadlessGui::gui() { return *gui_; }
size_t HeadlessGui::pending_events() const { return core_->input.pending.size(); }
double HeadlessGui::now() const { return clock_; }
ImVec2 HeadlessGui::screen_size() const { return core_->screen_size; }

const std::vector<WindowCommand>& HeadlessGui::commands() const {
    take_commands();
    return commands_;
}

bool HeadlessGui::close_requested() const {
    for (const WindowCommand& c : commands()) {
        if (c.kind == WindowCommandKind::Close) return true;
    }
    return false;
}

size_t HeadlessGui::repaint_requests() const {
    take_commands();
    return repaints_;
}

// The constructor sets exactly one of the two services, so the other pointer is valid when
// textures_ is null.
size_t HeadlessGui::live_textures() const { return textures_ ? textures_->live() : soft_textures_->live(); }
std::vector<std::string> HeadlessGui::texture_names() const {
    return textures_ ? textures_->names() : soft_textures_->names();
}

RgbaImage HeadlessGui::screen() const {
    RgbaImage image;
    // Without rendering the result is an empty image.
    if (!screen_) return image;
    image.width = static_cast<uint32_t>(screen_->width);
    image.height = static_cast<uint32_t>(screen_->height);
    image.pixels.resize(screen_->pixels.size() * 4);
    for (size_t i = 0; i < screen_->pixels.size(); ++i) {
        const uint32_t p = screen_->pixels[i];
        // Unpacks red from bits 16 to 23, green from 8 to 15 and blue from the lowest eight, and
        // makes the pixel opaque: 0x00FF8040 gives 255, 128, 64, 255.
        image.pixels[i * 4] = static_cast<uint8_t>(p >> 16);
        image.pixels[i * 4 + 1] = static_cast<uint8_t>(p >> 8);
        image.pixels[i * 4 + 2] = static_cast<uint8_t>(p);
        image.pixels[i * 4 + 3] = 255;
    }
    return image;
}

// Counts for the latest frame alone, and zero when rendering is off.
size_t HeadlessGui::rects_sent() const { return screen_ ? screen_->last.rects : 0; }
size_t HeadlessGui::pixels_sent() const { return screen_ ? screen_->last.pixels : 0; }
void HeadlessGui::expose() {
    if (screen_) screen_->full = true;
}
PointerShape HeadlessGui::cursor() const { return core_->cursor; }
