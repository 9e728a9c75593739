#pragma once
// The shell's own input queue: every window event is recorded, and each frame
// takes the next share of it with at most one transition per key or button,
// so that nothing is lost between ImGui's once-per-frame state samples.
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "platform/gui/gui.hpp"

inline constexpr size_t KEY_COUNT = static_cast<size_t>(Key::Count);
inline constexpr int BUTTON_COUNT = 5;

// The current press of the primary button.
struct PrimaryPress {
    ImVec2 origin{0, 0};
    double time = 0;
    ImGuiID owner = 0;        // the interactive rectangle that took it
    bool far = false;         // moved beyond CLICK_MAX_DISTANCE at some point
    bool dragging = false;
    bool drag_started = false; // in this frame
    bool released = false;     // in this frame
    bool double_click = false; // the release completes a double click
};

struct LastClick {
    double time = 0; // of the release
    ImVec2 origin{0, 0};
    ImGuiID owner = 0;
};

struct InputRecord {
    std::deque<InputEvent> pending;
    std::vector<InputEvent> frame; // this frame's share, in order

    // State after this frame's events.
    std::array<bool, KEY_COUNT> keys_down{};
    std::array<bool, KEY_COUNT> hidden{}; // taken out; hidden from ImGui until released
    std::array<bool, BUTTON_COUNT> buttons_down{};
    std::optional<ImVec2> pointer;
    std::optional<ImVec2> pointer_at_start; // before this frame's events
    Modifiers mods;

    std::optional<PrimaryPress> press;
    std::optional<LastClick> last_click;
};

void push_event(InputRecord& record, const InputEvent& event);
// A button event at the last motion's position, with where the server puts
// the pointer now. GLFW on X11 drops a motion that lands on the window's
// pixel (0, 0), taking it for the echo of a pointer warp; when the server
// says (0, 0) and the last motion did not, the lost motion is recorded
// first and the button goes there. Returns the button's position.
ImVec2 push_button_event(InputRecord& record, InputEvent button, ImVec2 server_pointer);

InputEvent key_event(Key key, bool down, bool repeat, Modifiers mods, double time);
InputEvent button_event(int button, bool down, Modifiers mods, ImVec2 at, double time);
InputEvent motion_event(ImVec2 at, double time);
InputEvent scroll_event(float dx, float dy, double time);
InputEvent char_event(char32_t codepoint, double time);
InputEvent pointer_left_event(double time);
InputEvent focus_event(bool gained, double time);

// Ends the previous frame's share and takes the next one; `now` is the frame's
// clock, against which a held press turns into a drag.
void take_frame_events(InputRecord& record, double now);

// When a frame is due although no event arrives: a held press that has not
// yet moved becomes a drag at its time limit.
std::optional<double> input_deadline(const InputRecord& record);

bool is_modifier_key(Key key);
