// The real window: GLFW for the window, its events and cursors; ImGui's draw
// data rasterised on the CPU (platform/gui/soft_renderer.hpp) and sent through
// shared memory, so no GL stack is loaded. ImGui's GLFW backend is not used:
// its callbacks only set key and button states, which lose quick presses.
#include <poll.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "platform/gui/cursors.hpp"
#include "platform/gui/gui_core.hpp"
#include "platform/gui/pixels_per_point.hpp"
#include "platform/gui/shm_strips.hpp"
#include "platform/gui/soft_renderer.hpp"
#include "platform/x11/frame_extents.hpp"
#include "platform/x11/screen_hold.hpp"
#include "platform/x11/x_error_trap.hpp"
#include "platform/x11/window_picture.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace {

const ImVec2 DEFAULT_INNER_SIZE{800, 600};

std::string& last_glfw_error() {
    static std::string error;
    return error;
}

void on_glfw_error(int, const char* description) { last_glfw_error() = description ? description : "unknown error"; }

struct WindowState {
    GuiCore* core = nullptr;
    bool dirty = true; // a window event asks for a frame
    bool exposed = true; // the server lost the window's pixels: send them all
    // The pointer as the last motion event left it. glfwGetCursorPos asks the
    // server, which may already have seen later motion.
    ImVec2 pointer{0, 0};
};

WindowState& state_of(GLFWwindow* window) { return *static_cast<WindowState*>(glfwGetWindowUserPointer(window)); }

Key key_from_glfw(int key, int scancode) {
    // Letters and digits by the keyboard layout, as a user reads Ctrl+Z.
    if ((key >= GLFW_KEY_A && key <= GLFW_KEY_Z) || (key >= GLFW_KEY_0 && key <= GLFW_KEY_9) ||
        (key >= GLFW_KEY_SPACE && key <= GLFW_KEY_GRAVE_ACCENT)) {
        if (const char* name = glfwGetKeyName(key, scancode); name && name[0] && !name[1]) {
            char c = name[0];
            if (c >= 'a' && c <= 'z') return static_cast<Key>(static_cast<int>(Key::A) + (c - 'a'));
            if (c >= 'A' && c <= 'Z') return static_cast<Key>(static_cast<int>(Key::A) + (c - 'A'));
            if (c >= '0' && c <= '9') return static_cast<Key>(static_cast<int>(Key::Num0) + (c - '0'));
        }
    }
    if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) return static_cast<Key>(static_cast<int>(Key::A) + (key - GLFW_KEY_A));
    if (key >= GLFW_KEY_0 && key <= GLFW_KEY_9) {
        return static_cast<Key>(static_cast<int>(Key::Num0) + (key - GLFW_KEY_0));
    }
    if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F12) {
        return static_cast<Key>(static_cast<int>(Key::F1) + (key - GLFW_KEY_F1));
    }
    switch (key) {
    case GLFW_KEY_ESCAPE: return Key::Escape;
    case GLFW_KEY_ENTER: return Key::Enter;
    case GLFW_KEY_KP_ENTER: return Key::Enter;
    case GLFW_KEY_TAB: return Key::Tab;
    case GLFW_KEY_BACKSPACE: return Key::Backspace;
    case GLFW_KEY_INSERT: return Key::Insert;
    case GLFW_KEY_DELETE: return Key::Delete;
    case GLFW_KEY_SPACE: return Key::Space;
    case GLFW_KEY_LEFT: return Key::Left;
    case GLFW_KEY_RIGHT: return Key::Right;
    case GLFW_KEY_UP: return Key::Up;
    case GLFW_KEY_DOWN: return Key::Down;
    case GLFW_KEY_PAGE_UP: return Key::PageUp;
    case GLFW_KEY_PAGE_DOWN: return Key::PageDown;
    case GLFW_KEY_HOME: return Key::Home;
    case GLFW_KEY_END: return Key::End;
    case GLFW_KEY_LEFT_SHIFT: return Key::LeftShift;
    case GLFW_KEY_RIGHT_SHIFT: return Key::RightShift;
    case GLFW_KEY_LEFT_CONTROL: return Key::LeftCtrl;
    case GLFW_KEY_RIGHT_CONTROL: return Key::RightCtrl;
    case GLFW_KEY_LEFT_ALT: return Key::LeftAlt;
    case GLFW_KEY_RIGHT_ALT: return Key::RightAlt;
    case GLFW_KEY_LEFT_SUPER: return Key::LeftSuper;
    case GLFW_KEY_RIGHT_SUPER: return Key::RightSuper;
    default: return Key::Unknown;
    }
}

Modifiers modifiers_from_glfw(int mods) {
    return Modifiers{.ctrl = (mods & GLFW_MOD_CONTROL) != 0,
                     .shift = (mods & GLFW_MOD_SHIFT) != 0,
                     .alt = (mods & GLFW_MOD_ALT) != 0,
                     .super = (mods & GLFW_MOD_SUPER) != 0};
}

void on_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
    Key k = key_from_glfw(key, scancode);
    if (k == Key::Unknown) return;
    push_event(state_of(window).core->input, key_event(k, action != GLFW_RELEASE, action == GLFW_REPEAT,
                                                       modifiers_from_glfw(mods), glfwGetTime()));
}

void on_char(GLFWwindow* window, unsigned int codepoint) {
    push_event(state_of(window).core->input, char_event(static_cast<char32_t>(codepoint), glfwGetTime()));
}

void on_mouse_button(GLFWwindow* window, int button, int action, int mods) {
    WindowState& state = state_of(window);
    double x = 0, y = 0; // GLFW loses motion onto the pixel (0, 0): ask the server too
    glfwGetCursorPos(window, &x, &y);
    float ppp = state.core->pixels_per_point;
    state.pointer = push_button_event(
        state.core->input,
        button_event(button, action == GLFW_PRESS, modifiers_from_glfw(mods), state.pointer, glfwGetTime()),
        ImVec2(static_cast<float>(x) / ppp, static_cast<float>(y) / ppp));
}

void on_cursor_pos(GLFWwindow* window, double x, double y) {
    WindowState& state = state_of(window);
    float ppp = state.core->pixels_per_point;
    state.pointer = ImVec2(static_cast<float>(x) / ppp, static_cast<float>(y) / ppp);
    push_event(state.core->input, motion_event(state.pointer, glfwGetTime()));
}

// GLFW follows an enter with the crossing's position, so only leaving counts.
void on_cursor_enter(GLFWwindow* window, int entered) {
    if (!entered) push_event(state_of(window).core->input, pointer_left_event(glfwGetTime()));
}

void on_scroll(GLFWwindow* window, double dx, double dy) {
    push_event(state_of(window).core->input,
               scroll_event(static_cast<float>(dx), static_cast<float>(dy), glfwGetTime()));
}

void on_focus(GLFWwindow* window, int focused) {
    push_event(state_of(window).core->input, focus_event(focused != 0, glfwGetTime()));
}

void on_window_event(GLFWwindow* window) {
    state_of(window).dirty = true;
    state_of(window).exposed = true;
}
void on_framebuffer_size(GLFWwindow* window, int, int) { on_window_event(window); }
void on_iconify(GLFWwindow* window, int) { on_window_event(window); }

// Of GLFW's connection, once GLFW is up.
float display_pixels_per_point() { return pixels_per_point_from_resources(XResourceManagerString(glfwGetX11Display())); }

int to_pixels(float points, float ppp) { return static_cast<int>(std::lround(points * ppp)); }

void apply_command(GLFWwindow* window, const WindowCommand& c) {
    switch (c.kind) {
    case WindowCommandKind::Close:
        glfwSetWindowShouldClose(window, GLFW_TRUE);
        break;
    case WindowCommandKind::Minimise:
        glfwIconifyWindow(window);
        break;
    case WindowCommandKind::Restore:
        // Only out of the minimised state: GLFW would also undo a maximise.
        if (glfwGetWindowAttrib(window, GLFW_ICONIFIED)) glfwRestoreWindow(window);
        break;
    case WindowCommandKind::Focus:
        glfwFocusWindow(window);
        break;
    case WindowCommandKind::LeaveFullScreen:
        if (glfwGetWindowMonitor(window)) {
            int x = 0, y = 0, w = 0, h = 0;
            glfwGetWindowPos(window, &x, &y);
            glfwGetWindowSize(window, &w, &h);
            glfwSetWindowMonitor(window, nullptr, x, y, w, h, GLFW_DONT_CARE);
        }
        break;
    case WindowCommandKind::DecorationsOn:
        glfwSetWindowAttrib(window, GLFW_DECORATED, GLFW_TRUE);
        break;
    case WindowCommandKind::LevelNormal:
        glfwSetWindowAttrib(window, GLFW_FLOATING, GLFW_FALSE);
        break;
    case WindowCommandKind::InnerSize:
    case WindowCommandKind::OuterPosition:
        break; // together, in apply_commands
    }
}

// The inner size and outer position a frame's commands ask for, the last of each (points).
struct AskedGeometry {
    std::optional<ImVec2> size;
    std::optional<ImVec2> position;
};
AskedGeometry asked_geometry(const std::vector<WindowCommand>& commands) {
    AskedGeometry asked;
    for (const WindowCommand& c : commands) {
        if (c.kind == WindowCommandKind::InnerSize) asked.size = ImVec2(c.x, c.y);
        if (c.kind == WindowCommandKind::OuterPosition) asked.position = ImVec2(c.x, c.y);
    }
    return asked;
}

bool reshapes(const std::vector<WindowCommand>& commands) {
    return std::any_of(commands.begin(), commands.end(), [](const WindowCommand& c) {
        return c.kind == WindowCommandKind::InnerSize || c.kind == WindowCommandKind::OuterPosition ||
               c.kind == WindowCommandKind::DecorationsOn;
    });
}

// Holds the screen where the window is and where it goes while the window
// manager reframes, moves and resizes it: none of its in-between pictures show.
std::unique_ptr<ScreenHold> hold_window_area(GLFWwindow* window, const std::vector<WindowCommand>& commands,
                                             float ppp) {
    Display* display = glfwGetX11Display();
    const ::Window handle = glfwGetX11Window(window);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, handle, &attributes) || attributes.map_state != IsViewable) return nullptr;
    int x = 0, y = 0, w = 0, h = 0, left = 0, top = 0, right = 0, bottom = 0;
    glfwGetWindowPos(window, &x, &y);
    glfwGetWindowSize(window, &w, &h);
    glfwGetWindowFrameSize(window, &left, &top, &right, &bottom);
    int x0 = x - left, y0 = y - top, x1 = x + w + right, y1 = y + h + bottom;
    const auto [size, position] = asked_geometry(commands);
    const int nx = position ? to_pixels(position->x, ppp) : x, ny = position ? to_pixels(position->y, ppp) : y;
    const int nw = size ? to_pixels(size->x, ppp) : w, nh = size ? to_pixels(size->y, ppp) : h;
    x0 = std::min(x0, nx);
    y0 = std::min(y0, ny);
    x1 = std::max(x1, nx + nw);
    y1 = std::max(y1, ny + nh);
    return ScreenHold::hold(display, ScreenRect{x0, y0, x1 - x0, y1 - y0});
}

// A size asked for and not yet taken by the window, in pixels.
struct PendingSize {
    int width = 0;
    int height = 0;
    double until = 0; // glfwGetTime() after which the window is taken as it is
};

// Applies a frame's commands in order, except the size and the position: those
// go to the server as one move-and-resize after the rest, so that the window
// never shows at its new size in its old place or the other way round.
std::optional<PendingSize> apply_commands(GLFWwindow* window, const std::vector<WindowCommand>& commands, float ppp) {
    for (const WindowCommand& c : commands) {
        if (c.kind != WindowCommandKind::InnerSize && c.kind != WindowCommandKind::OuterPosition) {
            apply_command(window, c);
        }
    }
    const auto [size, position] = asked_geometry(commands);
    if (!size && !position) return std::nullopt;
    Display* display = glfwGetX11Display();
    const ::Window handle = glfwGetX11Window(window);
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetWindowPos(window, &x, &y);
    glfwGetWindowSize(window, &w, &h);
    if (size) {
        w = std::max(1, to_pixels(size->x, ppp));
        h = std::max(1, to_pixels(size->y, ppp));
    }
    if (position) {
        // GLFW places the content area; the frame lies around it. Right after
        // decorations come back GLFW still reports no frame: ask the window
        // manager, which may take a moment to answer.
        constexpr std::chrono::milliseconds frame_wait{250};
        FrameExtents frame = wait_for_frame_extents(display, handle, frame_wait).value_or(FrameExtents{});
        x = to_pixels(position->x, ppp) + static_cast<int>(frame.left);
        y = to_pixels(position->y, ppp) + static_cast<int>(frame.top);
    }
    XMoveResizeWindow(display, handle, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XFlush(display);
    if (!size) return std::nullopt;
    constexpr double SIZE_WAIT_SECONDS = 0.1;
    return PendingSize{w, h, glfwGetTime() + SIZE_WAIT_SECONDS};
}

// Waits, handling events, until the window has the pending size or its time
// is up; whether it has it.
bool wait_for_size(GLFWwindow* window, const PendingSize& pending) {
    for (;;) {
        int w = 0, h = 0;
        glfwGetFramebufferSize(window, &w, &h);
        if (w == pending.width && h == pending.height) return true;
        const double left = pending.until - glfwGetTime();
        if (left <= 0) return false;
        glfwWaitEventsTimeout(left);
    }
}

void install_clipboard(GLFWwindow* window) {
    ImGuiIO& io = ImGui::GetIO();
    io.ClipboardUserData = window;
    io.SetClipboardTextFn = [](void* user, const char* text) { glfwSetClipboardString(static_cast<GLFWwindow*>(user), text); };
    io.GetClipboardTextFn = [](void* user) { return glfwGetClipboardString(static_cast<GLFWwindow*>(user)); };
}

struct GlfwSession {
    ~GlfwSession() { glfwTerminate(); }
};

struct WindowDeleter {
    void operator()(GLFWwindow* window) const { glfwDestroyWindow(window); }
};
using WindowPtr = std::unique_ptr<GLFWwindow, WindowDeleter>;

// The start-up that needs no window: fonts and the ImGui context. It runs
// while the window is made.
struct Prepared {
    std::span<const uint8_t> monospace;
    std::unique_ptr<GuiCore> core;
    std::shared_ptr<SoftTextureService> textures;
};

Prepared prepare(std::span<const uint8_t> monospace, float pixels_per_point) {
    Prepared p;
    p.monospace = monospace;
    p.core = std::make_unique<GuiCore>();
    p.core->fonts = make_font_set(pixels_per_point, monospace, load_proportional_face());
    p.core->pixels_per_point = p.core->fonts.pixels_per_point;
    p.textures = std::make_shared<SoftTextureService>();
    p.textures->adopt_atlas(*p.core->fonts.atlas);
    p.core->textures = p.textures;
    init_imgui(*p.core);
    // Vertex offsets let draw lists pass 65536 vertices with 16-bit indices.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    ImGui::GetIO().BackendRendererName = "lumenkite-raster";
    return p;
}

std::optional<std::future<Prepared>>& prepared_slot() {
    static std::optional<std::future<Prepared>> slot;
    return slot;
}

// The preparation under way, or a new one.
std::future<Prepared> take_prepared(std::span<const uint8_t> monospace) {
    prepare_window_system(monospace);
    std::future<Prepared> prepared = std::move(*prepared_slot());
    prepared_slot().reset();
    return prepared;
}

// Undoes `prepare` when no window comes of it.
void discard(Prepared& p) {
    if (p.core) shutdown_imgui(*p.core);
}

// Maps the window and waits a moment for it to become visible, as
// glfwShowWindow does; GLFW's own wait spins without end while the map has
// not taken effect and some other event sits in the queue (seen under a
// window manager on a loaded machine), so this one keeps to its time.
void show_window(GLFWwindow* window) {
    Display* display = glfwGetX11Display();
    const ::Window handle = glfwGetX11Window(window);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, handle, &attributes) && attributes.map_state == IsViewable) return;
    XMapWindow(display, handle);
    XFlush(display);
    constexpr double WAIT_SECONDS = 0.1;
    const double until = glfwGetTime() + WAIT_SECONDS;
    XEvent event;
    while (!XCheckTypedWindowEvent(display, handle, VisibilityNotify, &event)) {
        const double left = until - glfwGetTime();
        if (left <= 0) break;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, std::max(1, static_cast<int>(left * 1000)));
        XEventsQueued(display, QueuedAfterReading);
    }
    // As glfwShowWindow does (GLFW_FOCUS_ON_SHOW).
    glfwFocusWindow(window);
}

void window_hints(const WindowOptions& options) {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_DECORATED, options.decorated ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_FLOATING, options.always_on_top ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_id.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_id.c_str());
    // No context: the shell draws the pixels itself.
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
}

void place(GLFWwindow* window, const WindowOptions& options, int width, int height, float ppp) {
    glfwSetWindowSize(window, width, height);
    if (options.min_inner_size) {
        glfwSetWindowSizeLimits(window, to_pixels(options.min_inner_size->x, ppp),
                                to_pixels(options.min_inner_size->y, ppp), GLFW_DONT_CARE, GLFW_DONT_CARE);
    }
    if (options.outer_position) {
        glfwSetWindowPos(window, to_pixels(options.outer_position->x, ppp), to_pixels(options.outer_position->y, ppp));
    }
}

// Consecutive frames drawn without input while ImGui settles, at most.
constexpr int MAX_SETTLE_FRAMES = 4;

// Draws the frame's draw data into the window: only what changed, unless the
// server lost the window's pixels.
struct Presenter {
    Presenter(GLFWwindow* w, SoftTextureService& t) : window(w), textures(t) {}
    GLFWwindow* window;
    SoftTextureService& textures;
    SoftRenderer renderer{default_band_helpers()};
    std::unique_ptr<WindowStrips> strips;
    bool failed = false;

    // Strips of the window's width; whether they are new.
    bool ensure_strips(int width) {
        if (strips && strips->width() == width) return false;
        strips.reset();
        auto made = WindowStrips::create(glfwGetX11Display(), glfwGetX11Window(window), width);
        if (made) {
            strips = std::move(*made);
        } else {
            failed = true;
        }
        return true;
    }

    void present(const ImDrawData& data, int width, int height, bool full) {
        if (failed || width <= 0 || height <= 0) return;
        if (ensure_strips(width)) full = true;
        if (failed) return;
        renderer.render(data, textures.lookup(), width, height, *strips, full);
    }

    // Shows the frame and ends the hold in one step: the frame becomes the
    // window's background, which the server paints itself as the hold goes.
    void present_releasing(const ImDrawData& data, int width, int height, std::unique_ptr<ScreenHold>& hold) {
        Display* display = glfwGetX11Display();
        const ::Window handle = glfwGetX11Window(window);
        XErrorTrap trap;
        XWindowAttributes attributes{};
        Pixmap frame = None;
        if (!failed && width > 0 && height > 0 && XGetWindowAttributes(display, handle, &attributes)) {
            frame = XCreatePixmap(display, handle, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                  static_cast<unsigned>(attributes.depth));
            if (trap.take_error(display)) frame = None;
        }
        bool drawn = false;
        if (frame != None) {
            ensure_strips(width);
            if (!failed) {
                strips->retarget(frame);
                renderer.render(data, textures.lookup(), width, height, *strips, true);
                strips->retarget(handle);
                drawn = !trap.take_error(display);
            }
        }
        if (drawn) {
            XSetWindowBackgroundPixmap(display, handle, frame);
            hold.reset();
            XSetWindowBackgroundPixmap(display, handle, None);
        } else {
            // Without the background the window shows its old pixels for a moment.
            hold.reset();
            present(data, width, height, true);
        }
        if (frame != None) XFreePixmap(display, frame);
        (void)trap.take_error(display);
    }
};

Result<void> run_loop(GLFWwindow* window, GuiCore& core, WindowState& state, SoftTextureService& textures,
                      const AppCreator& create) {
    Gui gui(core);
    std::unique_ptr<GuiApp> app = create(gui);
    WindowCursors cursors(window);
    Presenter presenter(window, textures);
    const float ppp = core.pixels_per_point;
    int settle = 0;
    bool need_frame = true;
    std::optional<PendingSize> pending;
    std::unique_ptr<ScreenHold> hold;
    for (;;) {
        bool repaint = false;
        const std::vector<WindowCommand> commands = core.commands->drain(repaint);
        if (!hold && reshapes(commands)) hold = hold_window_area(window, commands, ppp);
        if (auto asked = apply_commands(window, commands, ppp)) {
            pending = asked;
            settle = 0;
        }
        if (glfwWindowShouldClose(window)) break;

        double now = glfwGetTime();
        std::optional<double> deadline = input_deadline(core.input);
        if (repaint || state.dirty || !core.input.pending.empty() || (deadline && now >= *deadline)) {
            need_frame = true;
        }
        if (!need_frame) {
            if (deadline) {
                glfwWaitEventsTimeout(std::max(*deadline - now, 0.001));
            } else {
                glfwWaitEvents();
            }
            continue;
        }
        need_frame = false;
        state.dirty = false;

        int fb_w = 0, fb_h = 0;
        glfwGetFramebufferSize(window, &fb_w, &fb_h);
        // A new size is drawn at once, before the window has it.
        if (pending) {
            fb_w = pending->width;
            fb_h = pending->height;
        }
        core.screen_size = ImVec2(static_cast<float>(fb_w) / ppp, static_cast<float>(fb_h) / ppp);
        begin_frame(core, now);
        if (app) app->update(gui);
        // A press, key or character may change what this frame has already
        // drawn (a tool picked by a click looks picked only in the next one).
        const bool acted = std::any_of(core.input.frame.begin(), core.input.frame.end(),
                                       [](const InputEvent& e) { return e.kind != InputKind::Motion; });
        bool more = end_frame(core) || acted;

        // Another frame only where ImGui needs one to settle (a window that
        // appeared or changed size, an auto-fit), a bounded number of times.
        settle = imgui_settling(core) ? settle + 1 : 0;
        const bool settling = settle > 0 && settle <= MAX_SETTLE_FRAMES;
        if (settling) more = true;

        // At a new size the first frame shown is a settled one, and only once
        // the window has that size: never a frame of another size than the window's.
        bool show = true;
        if (pending && !settling) {
            show = wait_for_size(window, *pending);
            pending.reset();
            if (!show) more = true; // again, at the size the window has
        } else if (pending) {
            show = false;
        }
        if (show) {
            const bool full = state.exposed;
            state.exposed = false;
            if (hold) {
                presenter.present_releasing(*ImGui::GetDrawData(), fb_w, fb_h, hold);
            } else {
                presenter.present(*ImGui::GetDrawData(), fb_w, fb_h, full);
            }
        }
        cursors.apply(core.cursor);

        if (rebuild_fonts_if_needed(core.fonts)) {
            textures.adopt_atlas(*core.fonts.atlas);
            more = true;
        }
        if (more) need_frame = true;
        glfwPollEvents();
    }
    app.reset();
    return {};
}

} // namespace

void prepare_window_system(std::span<const uint8_t> monospace_font) {
    auto& slot = prepared_slot();
    if (slot) return;
    glfwSetErrorCallback(on_glfw_error);
    // GLFW's start-up sets the character locale from the environment where
    // it is "C", which no other thread may be using meanwhile. Set here as
    // it would be, GLFW has nothing left to set unless the environment says
    // "C" too; then GLFW comes first. Otherwise the fonts are baked while it
    // starts (its input method alone takes a while); no other thread touches
    // X meanwhile, so the pixels per point are read here first.
    const char* locale = std::setlocale(LC_CTYPE, nullptr);
    if (locale && std::strcmp(locale, "C") == 0) locale = std::setlocale(LC_CTYPE, "");
    if (!locale || std::strcmp(locale, "C") == 0) {
        const float ppp = glfwInit() ? display_pixels_per_point() : 1.0f;
        slot = std::async(std::launch::async, prepare, monospace_font, ppp);
        return;
    }
    slot = std::async(std::launch::async, prepare, monospace_font, system_pixels_per_point());
    glfwInit();
}

void cancel_window_system() {
    auto& slot = prepared_slot();
    if (!slot) return;
    Prepared p = slot->get();
    slot.reset();
    discard(p);
    glfwTerminate();
}

Result<void> run_window(const WindowOptions& options, AppCreator create) {
    std::future<Prepared> pending = take_prepared(options.monospace_font);

    glfwSetErrorCallback(on_glfw_error);
    last_glfw_error().clear();
    if (!glfwInit()) {
        std::string error = last_glfw_error().empty() ? "cannot initialise GLFW" : last_glfw_error();
        Prepared p = pending.get();
        discard(p);
        return fail(error);
    }
    GlfwSession session;
    const float ppp = display_pixels_per_point();
    const ImVec2 size = options.inner_size.value_or(DEFAULT_INNER_SIZE);
    const int width = std::max(1, to_pixels(size.x, ppp)), height = std::max(1, to_pixels(size.y, ppp));

    window_hints(options);
    WindowPtr window(glfwCreateWindow(width, height, options.title.c_str(), nullptr, nullptr));
    if (!window) {
        Prepared p = pending.get();
        discard(p);
        return fail(last_glfw_error().empty() ? "cannot create window" : last_glfw_error());
    }
    // No background: the server leaves the screen as it is where the window
    // grows or has not been drawn yet, and never clears it to black.
    XSetWindowBackgroundPixmap(glfwGetX11Display(), glfwGetX11Window(window.get()), None);
    place(window.get(), options, width, height, ppp);
    bool shown = false;
    if (options.first_picture) {
        // The picture shows while the fonts are still being made on the other thread.
        show_window(window.get());
        shown = true;
        // Failing costs only the early picture.
        (void)paint_window(glfwGetX11Display(), glfwGetX11Window(window.get()), *options.first_picture,
                           options.picture_black_alpha);
    }

    Prepared p = pending.get();
    GuiCore& core = *p.core;
    ImGui::SetCurrentContext(core.context);
    const bool same_face = p.monospace.data() == options.monospace_font.data() &&
                           p.monospace.size() == options.monospace_font.size();
    if (!same_face) {
        set_monospace_face(core.fonts, options.monospace_font);
        p.textures->adopt_atlas(*core.fonts.atlas);
    }
    install_clipboard(window.get());

    WindowState state{.core = &core};
    glfwSetWindowUserPointer(window.get(), &state);
    glfwSetKeyCallback(window.get(), on_key);
    glfwSetCharCallback(window.get(), on_char);
    glfwSetMouseButtonCallback(window.get(), on_mouse_button);
    glfwSetCursorPosCallback(window.get(), on_cursor_pos);
    glfwSetCursorEnterCallback(window.get(), on_cursor_enter);
    glfwSetScrollCallback(window.get(), on_scroll);
    glfwSetWindowFocusCallback(window.get(), on_focus);
    glfwSetFramebufferSizeCallback(window.get(), on_framebuffer_size);
    glfwSetWindowRefreshCallback(window.get(), on_window_event);
    glfwSetWindowIconifyCallback(window.get(), on_iconify);
    core.commands->set_wake([] { glfwPostEmptyEvent(); });
    if (!shown) show_window(window.get());

    Result<void> result = run_loop(window.get(), core, state, *p.textures, create);

    core.commands->set_wake({});
    shutdown_imgui(core);
    return result;
}
