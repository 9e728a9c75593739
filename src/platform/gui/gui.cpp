/*
 * Turns recorded input into Dear ImGui frames and gives the application its view of the same
 * input. begin_frame moves the waiting events into the frame's list, copies the resulting state
 * into ImGuiIO and calls NewFrame; the application then queries and edits that list through Gui,
 * and end_frame renders and settles the pointer shape. ImGui and the Gui queries therefore read
 * one shared InputRecord, and taking a key has to change both. init_imgui must run before the
 * first frame. CommandQueue stands apart: its mutex lets other threads post commands and repaint
 * requests.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include <cstdint>
#include <cstring>

#include <imgui_internal.h>

#include "numeric.hpp"
#include "platform/gui/gui_core.hpp"
#include "utf8.hpp"

void CommandQueue::send(WindowCommand command) {
    std::lock_guard lock(mutex_);
    commands_.push_back(command);
    // The wake function runs with the mutex held, so it must not call back into this queue:
    // std::mutex is not recursive and the thread would block on itself. In return, once set_wake
    // has returned, the previous function is no longer running and is not called again.
    if (wake_) wake_();
}

void CommandQueue::request_repaint() {
    std::lock_guard lock(mutex_);
    repaint_ = true;
    if (wake_) wake_();
}

void CommandQueue::set_wake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

std::vector<WindowCommand> CommandQueue::drain(bool& repaint) {
    std::lock_guard lock(mutex_);
    // Overwrites the caller's flag instead of adding to it. The flag and the commands are taken
    // under one lock, and both are left empty, so a request is handed out once.
    repaint = repaint_;
    repaint_ = false;
    return std::exchange(commands_, {});
}

namespace {

size_t key_index(Key key) { return static_cast<size_t>(key); }

void map_keys(ImGuiIO& io) {
    // KeyMap tells ImGui which KeysDown slot holds each of its keys. The slot is the Key value
    // itself, the same index begin_frame writes: Key::A is 1, so ImGui looks for its A in
    // KeysDown[1].
    auto map = [&](ImGuiKey imgui, Key key) { io.KeyMap[imgui] = static_cast<int>(key); };
    map(ImGuiKey_Tab, Key::Tab);
    map(ImGuiKey_LeftArrow, Key::Left);
    map(ImGuiKey_RightArrow, Key::Right);
    map(ImGuiKey_UpArrow, Key::Up);
    map(ImGuiKey_DownArrow, Key::Down);
    map(ImGuiKey_PageUp, Key::PageUp);
    map(ImGuiKey_PageDown, Key::PageDown);
    map(ImGuiKey_Home, Key::Home);
    map(ImGuiKey_End, Key::End);
    map(ImGuiKey_Insert, Key::Insert);
    map(ImGuiKey_Delete, Key::Delete);
    map(ImGuiKey_Backspace, Key::Backspace);
    map(ImGuiKey_Space, Key::Space);
    map(ImGuiKey_Enter, Key::Enter);
    map(ImGuiKey_Escape, Key::Escape);
    io.KeyMap[ImGuiKey_KeyPadEnter] = -1; // the keypad's Enter arrives as Enter
    map(ImGuiKey_A, Key::A);
    map(ImGuiKey_C, Key::C);
    map(ImGuiKey_V, Key::V);
    map(ImGuiKey_X, Key::X);
    map(ImGuiKey_Y, Key::Y);
    map(ImGuiKey_Z, Key::Z);
}

PointerShape cursor_from_imgui(ImGuiMouseCursor cursor) {
    switch (cursor) {
    case ImGuiMouseCursor_TextInput:
        return PointerShape::Text;
    case ImGuiMouseCursor_ResizeAll:
        return PointerShape::Move;
    case ImGuiMouseCursor_ResizeEW:
        return PointerShape::ResizeHorizontal;
    default:
        return PointerShape::Default;
    }
}

} // namespace

void init_imgui(GuiCore& core) {
    // A context given an atlas from outside does not own it. The atlas stays with core.fonts and
    // must outlive the context.
    core.context = ImGui::CreateContext(core.fonts.atlas.get());
    ImGui::SetCurrentContext(core.context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.BackendPlatformName = "lumenkite";
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    io.MouseDragThreshold = CLICK_MAX_DISTANCE;
    io.MouseDoubleClickTime = static_cast<float>(DOUBLE_CLICK_MAX_SECONDS);
    // Frames come only on demand, so a blinking caret could stop in its
    // hidden phase.
    io.ConfigInputTextCursorBlink = false;
    map_keys(io);
}

void shutdown_imgui(GuiCore& core) {
    // Makes a second call, or one without a preceding init_imgui, do nothing.
    if (!core.context) return;
    ImGui::DestroyContext(core.context);
    core.context = nullptr;
}

void begin_frame(GuiCore& core, double now) {
    ImGui::SetCurrentContext(core.context);
    ImGuiIO& io = ImGui::GetIO();
    // A negative last_frame means that no frame has run yet; there is no interval to measure, so a
    // sixtieth of a second stands in.
    double dt = core.last_frame < 0 ? 1.0 / 60.0 : now - core.last_frame;
    core.now = now;
    core.last_frame = now;
    core.fonts.frame++;
    core.cursor_request.reset();

    InputRecord& in = core.input;
    // Must come before the copying below, which reads the pointer, buttons, keys and modifiers as
    // this call leaves them.
    take_frame_events(in, now);

    // ImGui asserts on a zero time step, which two frames at the same clock reading would give.
    io.DeltaTime = static_cast<float>(std::max(dt, 1e-5));
    io.DisplaySize = core.screen_size;
    io.DisplayFramebufferScale = ImVec2(core.pixels_per_point, core.pixels_per_point);
    // Undoes the pixel density in font sizes, because layout is in points. At 2 pixels per point
    // the scale is 0.5, so a face with a size of 32 in the atlas lays out as 16 points.
    io.FontGlobalScale = 1.0f / core.pixels_per_point;
    io.FontDefault = font_for(core.fonts, FontKind::Proportional, DEFAULT_FONT_SIZE);
    // ImGui's convention for having no mouse position.
    io.MousePos = in.pointer ? *in.pointer : ImVec2(-FLT_MAX, -FLT_MAX);
    for (int b = 0; b < BUTTON_COUNT; ++b) io.MouseDown[b] = in.buttons_down[b];
    // Starts at 1 to skip Key::Unknown. A key hidden by take_key_presses reads as up here even
    // while it is held.
    for (size_t k = 1; k < KEY_COUNT; ++k) io.KeysDown[k] = in.keys_down[k] && !in.hidden[k];
    io.KeyCtrl = in.mods.ctrl;
    io.KeyShift = in.mods.shift;
    io.KeyAlt = in.mods.alt;
    io.KeySuper = in.mods.super;
    // Key, button and motion events need no case, since their outcome was copied as state above.
    for (const InputEvent& e : in.frame) {
        switch (e.kind) {
        case InputKind::Scroll:
            io.MouseWheelH += e.x;
            io.MouseWheel += e.y;
            break;
        case InputKind::Char:
            io.AddInputCharacter(static_cast<unsigned int>(e.codepoint));
            break;
        case InputKind::Focus:
            io.AddFocusEvent(e.down);
            break;
        default:
            break;
        }
    }
    ImGui::NewFrame();
}

bool end_frame(GuiCore& core) {
    ImGui::SetCurrentContext(core.context);
    ImGui::Render();
    core.cursor = core.cursor_request ? *core.cursor_request : cursor_from_imgui(ImGui::GetMouseCursor());
    return !core.input.pending.empty();
}

// Folds the active windows' identity, position and sizes into one hash and compares it with the
// hash of the previous call. The new hash is stored at once, so call this once per frame: a second
// call would find no change.
bool imgui_settling(GuiCore& core) {
    ImGuiContext& g = *core.context;
    bool hidden = false;
    uint64_t layout = 0xcbf29ce484222325ULL;
    auto add = [&layout](uint64_t v) { layout = (layout ^ v) * 0x100000001b3ULL; };
    auto add_vec = [&add](ImVec2 v) {
        uint32_t x = 0, y = 0;
        // Hashes the exact bit patterns, x in the high half and y in the low. (1.0, 2.0) becomes
        // 0x3F80000040000000.
        std::memcpy(&x, &v.x, 4);
        std::memcpy(&y, &v.y, 4);
        add(uint64_t{x} << 32 | y);
    };
    // ImGui keeps this list in display order, so raising one window over another changes the hash
    // as well. Skipping inactive windows is what makes a vanished window show up as a change.
    for (ImGuiWindow* w : g.Windows) {
        if (!w->Active) continue;
        hidden = hidden || w->HiddenFramesCanSkipItems > 0 || w->HiddenFramesCannotSkipItems > 0 ||
                 w->AutoFitFramesX > 0 || w->AutoFitFramesY > 0;
        add(w->ID);
        add_vec(w->Pos);
        add_vec(w->SizeFull);
        add_vec(w->ContentSize);
    }
    const bool changed = layout != core.window_layout;
    core.window_layout = layout;
    return hidden || changed;
}

float Gui::pixels_per_point() const { return core_.pixels_per_point; }
ImVec2 Gui::screen_size() const { return core_.screen_size; }
double Gui::time() const { return core_.now; }

std::span<const InputEvent> Gui::events() const { return core_.input.frame; }

std::vector<PressedKey> Gui::key_presses(Key key) const {
    std::vector<PressedKey> out;
    for (const InputEvent& e : core_.input.frame) {
        if (e.kind == InputKind::Key && e.key == key && e.down && !e.taken) out.push_back({e.mods, e.repeat});
    }
    return out;
}

bool Gui::key_pressed(Key key) const { return !key_presses(key).empty(); }

bool Gui::key_down(Key key) const {
    // The range test comes first because key indexes both arrays.
    return key < Key::Count && core_.input.keys_down[key_index(key)] && !core_.input.hidden[key_index(key)];
}

size_t Gui::take_key_presses(Key key, const std::function<bool(const PressedKey&)>& which) {
    size_t taken = 0;
    for (InputEvent& e : core_.input.frame) {
        if (e.kind != InputKind::Key || e.key != key || !e.down || e.taken) continue;
        // An empty predicate accepts every press. A refused one stays in the frame for widgets and
        // later queries.
        if (which && !which(PressedKey{e.mods, e.repeat})) continue;
        e.taken = true;
        ++taken;
    }
    // begin_frame copies keys_down into ImGui again next frame, so the writes below would not
    // last; the hidden flag keeps the key up there, and makes key_down report false. If the key is
    // already up, there is nothing to hide.
    if (taken > 0 && core_.input.keys_down[key_index(key)]) {
        core_.input.hidden[key_index(key)] = true;
        // NewFrame has sampled the key already; make it read as up for the rest
        // of the frame.
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[key_index(key)] = false;
        io.KeysDownDuration[key_index(key)] = -1.0f;
    }
    return taken;
}

Modifiers Gui::modifiers() const { return core_.input.mods; }

std::string Gui::text_input() const {
    std::string out;
    for (const InputEvent& e : core_.input.frame) {
        if (e.kind == InputKind::Char) append_utf8(out, e.codepoint);
    }
    return out;
}

std::optional<ImVec2> Gui::pointer_pos() const { return core_.input.pointer; }

std::optional<ImVec2> Gui::press_origin() const {
    const auto& press = core_.input.press;
    // A released press gives none here, whereas Response::press_origin still reports it in the
    // release frame.
    if (press && !press->released) return press->origin;
    return std::nullopt;
}

bool Gui::button_down(int button) const {
    return button >= 0 && button < BUTTON_COUNT && core_.input.buttons_down[button];
}

ImVec2 Gui::pointer_delta() const {
    const auto& in = core_.input;
    // Without a position at both ends there is no movement, so a pointer entering the window does
    // not read as a jump. From (10, 10) to (13, 8) gives (3, -2).
    if (!in.pointer || !in.pointer_at_start) return {0, 0};
    return ImVec2(in.pointer->x - in.pointer_at_start->x, in.pointer->y - in.pointer_at_start->y);
}

// Lays an invisible ImGui button over the rectangle. ImGui decides hovering and which item a press
// activates, while clicks and drags come from the shell's own record of the primary press, joined
// to the item by its id.
Response Gui::interact(const char* id, ImVec2 min, ImVec2 max) {
    Response r;
    r.min = min;
    r.max = max;
    // InvisibleButton asserts on a zero size, so an empty or reversed rectangle senses one point.
    // The response keeps the caller's corners.
    ImVec2 size(std::max(max.x - min.x, 1.0f), std::max(max.y - min.y, 1.0f));
    ImVec2 saved = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(min);
    ImGuiID item = ImGui::GetID(id);
    bool released_over = ImGui::InvisibleButton(id, size);
    r.hovered = ImGui::IsItemHovered();
    bool activated = ImGui::IsItemActivated();
    bool active = ImGui::IsItemActive();
    bool deactivated = ImGui::IsItemDeactivated();
    ImGui::SetCursorScreenPos(saved);

    InputRecord& in = core_.input;
    if (r.hovered) r.hover_pos = in.pointer;
    // Claims the press for this item in the frame ImGui activates it. Later frames compare the
    // stored owner with the id.
    if (activated && in.press && !in.press->released) in.press->owner = item;
    // Ownership alone is not enough: the item must also be active now or have changed state in
    // this frame. Deactivation counts because that is the frame that reports the click or the end
    // of the drag.
    if (!in.press || in.press->owner != item || !(active || deactivated || activated)) return r;

    const PrimaryPress& p = *in.press;
    r.press_origin = p.origin;
    r.interact_pos = in.pointer;
    r.drag_started = p.drag_started;
    if (p.dragging && !p.released) {
        r.dragged = true;
        // Covers this frame only. Movement before the press became a drag, and movement in the
        // release frame, is not included; for the total distance compare interact_pos with
        // press_origin.
        r.drag_delta = pointer_delta();
    }
    if (p.released) {
        // A drag ends wherever the pointer is, but a click needs the release to be over the
        // rectangle. A press that slid off without becoming a drag reports neither.
        if (p.dragging) {
            r.drag_stopped = true;
        } else if (released_over) {
            r.clicked = true;
            r.double_clicked = p.double_click;
        }
    }
    return r;
}

ImFont* Gui::font(FontKind kind, float size_points) { return font_for(core_.fonts, kind, size_points); }

// The leading :: is needed, as plain lookup would stop at this one-argument member.
void Gui::want_monospace_glyphs(std::string_view text) { ::want_monospace_glyphs(core_.fonts, text); }

Texture Gui::load_texture(std::string_view name, const RgbaImage& image) {
    ImTextureID id = core_.textures->create(name, image);
    return Texture(core_.textures, id, image.width, image.height);
}

Texture Gui::share_texture(std::string_view name, const RgbaImage& image) {
    ImTextureID id = core_.textures->share(name, image);
    return Texture(core_.textures, id, image.width, image.height);
}

void Gui::set_cursor(PointerShape cursor) { core_.cursor_request = cursor; }

void Gui::send(WindowCommand command) { core_.commands->send(command); }
void Gui::request_repaint() { core_.commands->request_repaint(); }
std::shared_ptr<GuiRemote> Gui::remote() const { return core_.commands; }

ImU32 straight_from_premultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // Avoids dividing by zero; a fully transparent pixel has no colour to recover. Otherwise each
    // component is scaled by 255 / a: 40 at alpha 102 becomes 100.
    if (a == 0) return IM_COL32(0, 0, 0, 0);
    auto unmultiply = [a](uint8_t c) { return round_to_byte(static_cast<float>(c) * 255.0f / static_cast<float>(a)); };
    return IM_COL32(unmultiply(r), unmultiply(g), unmultiply(b), a);
}
