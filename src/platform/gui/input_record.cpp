/*
 * Queues window events and hands each frame a share of them, updating the held keys, the buttons,
 * the pointer and the modifiers as events are taken. `push_event` filters and queues;
 * `take_frame_events` then moves events one by one through `apply`, which changes the state, runs
 * the primary-press rules and appends to `frame`. A press stays in the record until the frame
 * after its release and turns into a drag by distance or by time. The tests for a transition
 * compare an event with the state before it, so they must run ahead of `apply`.
 */
#include "platform/gui/input_record.hpp"

#include <cmath>

namespace {

// Used as an array index without a check; `push_event` keeps keys at or beyond Key::Count out of
// the queue.
size_t key_index(Key key) { return static_cast<size_t>(key); }

float distance(ImVec2 a, ImVec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// An auto-repeat of a held key or a second "down" of a held button changes nothing and gives
// false.
bool is_transition(const InputRecord& r, const InputEvent& e) {
    if (e.kind == InputKind::Key) return r.keys_down[key_index(e.key)] != e.down;
    if (e.kind == InputKind::Button) return r.buttons_down[e.button] != e.down;
    return false;
}

// Either side counts, so with both Ctrl keys down, letting go of one leaves `ctrl` set.
void set_modifier(Modifiers& mods, const std::array<bool, KEY_COUNT>& down) {
    auto held = [&](Key k) { return down[key_index(k)]; };
    mods.ctrl = held(Key::LeftCtrl) || held(Key::RightCtrl);
    mods.shift = held(Key::LeftShift) || held(Key::RightShift);
    mods.alt = held(Key::LeftAlt) || held(Key::RightAlt);
    mods.super = held(Key::LeftSuper) || held(Key::RightSuper);
}

// Runs after the state update, for each event taken. Only button 0 and motion matter here.
void apply_press_rules(InputRecord& r, const InputEvent& e) {
    if (e.kind == InputKind::Button && e.button == 0) {
        if (e.down) {
            // A fresh record, so owner, `far` and the drag flags start from their defaults.
            r.press = PrimaryPress{};
            r.press->origin = ImVec2(e.x, e.y);
            r.press->time = e.time;
        } else if (r.press && !r.press->released) {
            PrimaryPress& p = *r.press;
            p.released = true;
            // The time check at the end of `take_frame_events` skips released presses, so a long
            // or far press released within this share must become a drag here, or it would count
            // as a click.
            if (!p.dragging && (p.far || e.time - p.time >= CLICK_MAX_SECONDS)) {
                p.dragging = true;
                p.drag_started = true;
            }
            if (!p.dragging) {
                const LastClick* last = r.last_click ? &*r.last_click : nullptr;
                // The gap runs from the release of the first click to the press of the second;
                // both must have the same owner and lie close together.
                p.double_click = last && last->owner == p.owner && p.time - last->time <= DOUBLE_CLICK_MAX_SECONDS &&
                                 distance(last->origin, p.origin) <= CLICK_MAX_DISTANCE;
                if (p.double_click) {
                    // Forgetting the click stops a third one from pairing with the second: of four
                    // quick clicks, the second and the fourth are double.
                    r.last_click.reset();
                } else {
                    r.last_click = LastClick{e.time, p.origin, p.owner};
                }
            }
        }
    } else if (e.kind == InputKind::Motion && r.press && !r.press->released && !r.press->far) {
        // Measured from the origin and latched: moving back does not turn the press into a click
        // again.
        if (distance(r.press->origin, {e.x, e.y}) > CLICK_MAX_DISTANCE) r.press->far = true;
    }
}

void apply(InputRecord& r, InputEvent e) {
    switch (e.kind) {
    case InputKind::Key: {
        size_t k = key_index(e.key);
        r.keys_down[k] = e.down;
        // Only a release, or the loss of focus, ends the hiding; repeats of the held key leave it
        // on.
        if (!e.down) r.hidden[k] = false;
        if (is_modifier_key(e.key)) {
            // Taken from the keys held, not from the event's own `mods`.
            set_modifier(r.mods, r.keys_down);
        } else {
            r.mods = e.mods;
        }
        break;
    }
    case InputKind::Button:
        r.buttons_down[e.button] = e.down;
        r.mods = e.mods;
        break;
    case InputKind::Motion:
        r.pointer = ImVec2(e.x, e.y);
        break;
    case InputKind::PointerLeft:
        r.pointer.reset();
        break;
    case InputKind::Focus:
        if (!e.down) {
            // Keys released while another window had the focus never report.
            r.keys_down.fill(false);
            // Cleared with `keys_down`: the release that would end the hiding may not arrive.
            r.hidden.fill(false);
            r.mods = {};
        }
        break;
    case InputKind::Scroll:
    case InputKind::Char:
        break;
    }
    apply_press_rules(r, e);
    r.frame.push_back(e);
}

} // namespace

bool is_modifier_key(Key key) {
    switch (key) {
    case Key::LeftShift:
    case Key::RightShift:
    case Key::LeftCtrl:
    case Key::RightCtrl:
    case Key::LeftAlt:
    case Key::RightAlt:
    case Key::LeftSuper:
    case Key::RightSuper:
        return true;
    default:
        return false;
    }
}

InputEvent key_event(Key key, bool down, bool repeat, Modifiers mods, double time) {
    InputEvent e;
    e.kind = InputKind::Key;
    e.key = key;
    e.down = down;
    // A release is not marked as a repeat, whatever the caller passes.
    e.repeat = repeat && down;
    e.mods = mods;
    e.time = time;
    return e;
}

InputEvent button_event(int button, bool down, Modifiers mods, ImVec2 at, double time) {
    InputEvent e;
    e.kind = InputKind::Button;
    e.button = button;
    e.down = down;
    e.mods = mods;
    e.x = at.x;
    e.y = at.y;
    e.time = time;
    return e;
}

InputEvent motion_event(ImVec2 at, double time) {
    InputEvent e;
    e.kind = InputKind::Motion;
    e.x = at.x;
    e.y = at.y;
    e.time = time;
    return e;
}

InputEvent scroll_event(float dx, float dy, double time) {
    InputEvent e;
    e.kind = InputKind::Scroll;
    // For a scroll, `x` and `y` hold the deltas, not a position.
    e.x = dx;
    e.y = dy;
    e.time = time;
    return e;
}

InputEvent char_event(char32_t codepoint, double time) {
    InputEvent e;
    e.kind = InputKind::Char;
    e.codepoint = codepoint;
    e.time = time;
    return e;
}

InputEvent pointer_left_event(double time) {
    InputEvent e;
    e.kind = InputKind::PointerLeft;
    e.time = time;
    return e;
}

InputEvent focus_event(bool gained, double time) {
    InputEvent e;
    e.kind = InputKind::Focus;
    e.down = gained;
    e.time = time;
    return e;
}

void push_event(InputRecord& record, const InputEvent& event) {
    // Later code indexes arrays by key and button without checks, so values out of range are
    // dropped here.
    if (event.kind == InputKind::Key && (event.key == Key::Unknown || event.key >= Key::Count)) return;
    if (event.kind == InputKind::Button && (event.button < 0 || event.button >= BUTTON_COUNT)) return;
    record.pending.push_back(event);
}

ImVec2 push_button_event(InputRecord& record, InputEvent button, ImVec2 server_pointer) {
    bool at_origin = server_pointer.x == 0 && server_pointer.y == 0;
    // With the last motion at (3, 2) and the server at (0, 0), a motion to (0, 0) is queued first,
    // then the button at (0, 0). A button already there adds no motion.
    if (at_origin && (button.x != 0 || button.y != 0)) {
        push_event(record, motion_event(server_pointer, button.time));
        button.x = 0;
        button.y = 0;
    }
    push_event(record, button);
    return ImVec2(button.x, button.y);
}

void take_frame_events(InputRecord& r, double now) {
    r.frame.clear();
    r.pointer_at_start = r.pointer;
    if (r.press) {
        // A release stays visible for one whole frame, then the press goes; `drag_started`
        // likewise lasts one frame.
        if (r.press->released) {
            r.press.reset();
        } else {
            r.press->drag_started = false;
        }
    }

    // The trickling rules of later ImGui versions: an event that would meet an
    // earlier one of this frame in a way a state sample cannot show waits.
    bool moved = false, wheeled = false, key_changed = false, typed = false;
    uint32_t buttons_changed = 0;
    std::array<bool, KEY_COUNT> keys_changed{};
    while (!r.pending.empty()) {
        const InputEvent& e = r.pending.front();
        // With no flag set yet nothing can stop, so a queue that is not empty gives up at least
        // one event per call.
        bool stop = false;
        switch (e.kind) {
        case InputKind::Motion:
        case InputKind::PointerLeft:
            stop = buttons_changed || wheeled || key_changed || typed;
            break;
        case InputKind::Button:
            // A down and an up of one button take two frames; changes of different buttons may
            // share one.
            stop = is_transition(r, e) && ((buttons_changed & (1u << e.button)) || wheeled);
            break;
        case InputKind::Scroll:
            stop = moved || buttons_changed;
            break;
        case InputKind::Key:
            stop = is_transition(r, e) && (keys_changed[key_index(e.key)] || typed || buttons_changed);
            break;
        case InputKind::Char:
            // Text waits behind a key change, so a key's press and its character land in
            // successive frames.
            stop = key_changed || buttons_changed || moved || wheeled;
            break;
        case InputKind::Focus:
            break;
        }
        if (stop) break;
        switch (e.kind) {
        case InputKind::Motion:
        case InputKind::PointerLeft:
            moved = true;
            break;
        case InputKind::Button:
            if (is_transition(r, e)) buttons_changed |= 1u << e.button;
            break;
        case InputKind::Scroll:
            wheeled = true;
            break;
        case InputKind::Key:
            if (is_transition(r, e)) {
                key_changed = true;
                keys_changed[key_index(e.key)] = true;
            }
            break;
        case InputKind::Char:
            typed = true;
            break;
        case InputKind::Focus:
            break;
        }
        // `e` refers to the queue's front, so it is copied before the pop.
        InputEvent taken = e;
        r.pending.pop_front();
        apply(r, taken);
    }

    // Checked after the share is taken, so a press that came late in this share and is already old
    // enough also becomes a drag now.
    if (r.press && !r.press->released && !r.press->dragging &&
        (r.press->far || now - r.press->time >= CLICK_MAX_SECONDS)) {
        r.press->dragging = true;
        r.press->drag_started = true;
    }
}

std::optional<double> input_deadline(const InputRecord& r) {
    // On the same clock as the event times; a drag or a released press needs no wake-up.
    if (r.press && !r.press->released && !r.press->dragging) return r.press->time + CLICK_MAX_SECONDS;
    return std::nullopt;
}
