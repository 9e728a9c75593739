/*
 * Takes the CLIPBOARD selection for a PNG and runs an event loop that hands it to whoever asks.
 * Data that fits in one chunk goes straight into the requestor's property; otherwise a Transfer is
 * recorded, and each deletion of that property by the requestor triggers the next chunk. The state
 * sits in one Owner passed to the helpers, apart from the list of vanished windows, which the Xlib
 * error handler fills and the loop consumes. Losing the selection stops new conversions, but the
 * loop goes on until the recorded transfers are finished or dropped.
 */
#include "platform/x11/selection_owner.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

// A requestor that stops taking chunks (or has vanished) is dropped after
// this long without progress.
constexpr auto INCR_TIMEOUT = std::chrono::seconds(10);

struct Atoms {
    Atom clipboard;
    Atom targets;
    Atom timestamp;
    Atom multiple;
    Atom png;
    Atom incr;
    Atom atom_pair;
    Atom manager;
    Atom save_targets;
    Atom stamp;        // touched on our window to learn the server time
    Atom save_request; // our window's list of targets for the manager
};

// The names stand in the field order of Atoms, since the result is filled by position; a new atom
// needs the same place in both. Passing False creates atoms the server does not know yet.
Atoms intern_atoms(Display* display) {
    const char* names[] = {"CLIPBOARD",       "TARGETS",      "TIMESTAMP",           "MULTIPLE",
                           "image/png",       "INCR",         "ATOM_PAIR",           "CLIPBOARD_MANAGER",
                           "SAVE_TARGETS",    "LUMENKITE_STAMP", "LUMENKITE_SAVE_TARGETS"};
    Atom atoms[std::size(names)] = {};
    XInternAtoms(display, const_cast<char**>(names), static_cast<int>(std::size(names)), False, atoms);
    return {atoms[0], atoms[1], atoms[2], atoms[3], atoms[4], atoms[5],
            atoms[6], atoms[7], atoms[8], atoms[9], atoms[10]};
}

// One INCR transfer, keyed by the requestor's window and property.
struct Transfer {
    Window requestor = None;
    Atom property = None;
    size_t offset = 0;
    Clock::time_point deadline;
};

struct Owner {
    Display* display = nullptr;
    Window window = None;
    Atoms atoms{};
    Time acquired = CurrentTime;
    // Borrowed from the caller of serve_clipboard_png, so it must stay alive and unchanged while
    // the loop runs: transfers keep offsets into it.
    const std::vector<uint8_t>* data = nullptr;
    size_t chunk = 0;
    std::vector<Transfer> transfers;
    bool lost = false;
};

// Windows that answered a request with BadWindow: requestors that have gone.
std::vector<XID> vanished_windows;

// Runs inside whichever Xlib call reads the error, so it only notes the window id and leaves the
// rest to drop_stale_transfers. Other errors are ignored, and returning keeps the process alive.
int note_error(Display*, XErrorEvent* event) {
    if (event->error_code == BadWindow) vanished_windows.push_back(event->resourceid);
    return 0;
}

[[noreturn]] int connection_lost(Display*) { _exit(1); }

// X timestamps are 32-bit and wrap around.
bool not_before(Time t, Time reference) {
    // The signed difference decides: with reference 0xFFFFFFF0 and t 0x10 it is 32, so t counts as
    // later although it is the smaller number. This holds for times less than 2^31 ms apart, about
    // 24 days.
    return static_cast<int32_t>(static_cast<uint32_t>(t) - static_cast<uint32_t>(reference)) >= 0;
}

// Looks for other transfers to the same window first, because one event mask serves them all; call
// it after the finished transfer has been removed. Our own window keeps the mask it was created
// with.
void stop_watching_if_idle(Owner& owner, Window requestor) {
    if (requestor == owner.window) return;
    for (const Transfer& t : owner.transfers) {
        if (t.requestor == requestor) return;
    }
    XSelectInput(owner.display, requestor, NoEventMask);
}

void drop_transfer(Owner& owner, Window requestor, Atom property) {
    std::erase_if(owner.transfers,
                  [&](const Transfer& t) { return t.requestor == requestor && t.property == property; });
}

void start_incr(Owner& owner, Window requestor, Atom property) {
    // Property events of the requestor drive the chunks; ask for them before
    // the requestor can learn of the transfer.
    XSelectInput(owner.display, requestor, PropertyChangeMask);
    long size = static_cast<long>(owner.data->size());
    XChangeProperty(owner.display, requestor, property, owner.atoms.incr, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&size), 1);
    // A repeated request for the same property starts over at offset 0. Left in place, the old
    // entry would be the one continue_transfer finds first.
    drop_transfer(owner, requestor, property);
    owner.transfers.push_back({requestor, property, 0, Clock::now() + INCR_TIMEOUT});
}

// Writes `target` into the requestor's property; false for a target we do not offer.
bool convert(Owner& owner, Window requestor, Atom target, Atom property) {
    const Atoms& a = owner.atoms;
    if (target == a.targets) {
        long list[] = {static_cast<long>(a.targets), static_cast<long>(a.timestamp), static_cast<long>(a.multiple),
                       static_cast<long>(a.png)};
        XChangeProperty(owner.display, requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(list), static_cast<int>(std::size(list)));
        return true;
    }
    if (target == a.timestamp) {
        long stamp = static_cast<long>(owner.acquired);
        XChangeProperty(owner.display, requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&stamp), 1);
        return true;
    }
    if (target == a.png) {
        if (owner.data->size() > owner.chunk) {
            start_incr(owner, requestor, property);
        } else {
            XChangeProperty(owner.display, requestor, property, a.png, 8, PropModeReplace, owner.data->data(),
                            static_cast<int>(owner.data->size()));
        }
        return true;
    }
    return false;
}

// MULTIPLE: the property holds (target, property) pairs; failed targets are
// replaced by None and the list is written back.
bool convert_multiple(Owner& owner, Window requestor, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* raw = nullptr;
    if (XGetWindowProperty(owner.display, requestor, property, 0, LONG_MAX / 4, False, AnyPropertyType, &type,
                           &format, &count, &after, &raw) != Success) {
        return false;
    }
    std::unique_ptr<unsigned char, int (*)(void*)> guard(raw, XFree);
    // A missing property comes back with format 0 and is refused here. An odd count would make
    // pairs[i + 1] read past the end for the last target.
    if (raw == nullptr || format != 32 || count % 2 != 0) return false;
    long* pairs = reinterpret_cast<long*>(raw);
    for (unsigned long i = 0; i < count; i += 2) {
        Atom target = static_cast<Atom>(pairs[i]);
        Atom target_property = static_cast<Atom>(pairs[i + 1]);
        // Each pair can start an INCR transfer of its own, so one request may leave several open
        // for the same window, told apart by property.
        bool done = target != owner.atoms.multiple && target_property != None &&
                    convert(owner, requestor, target, target_property);
        if (!done) pairs[i] = None;
    }
    XChangeProperty(owner.display, requestor, property, type, 32, PropModeReplace, raw, static_cast<int>(count));
    return true;
}

// Replies to each request, refused ones too, because the requestor waits for a SelectionNotify;
// property None in it means refusal. The property is written before the event is sent, so the data
// or the INCR notice is in place when the requestor looks.
void answer_request(Owner& owner, const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = owner.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;

    // Requestors older than ICCCM leave the property None: use the target.
    Atom property = request.property == None ? request.target : request.property;
    // Requests stamped before we took the selection were meant for an earlier owner. CurrentTime
    // is 0 rather than a real time, so it is let through without the comparison.
    bool ours = !owner.lost && request.selection == owner.atoms.clipboard &&
                (request.time == CurrentTime || not_before(request.time, owner.acquired));
    bool converted = false;
    if (ours) {
        converted = request.target == owner.atoms.multiple
                        ? request.property != None && convert_multiple(owner, request.requestor, property)
                        : convert(owner, request.requestor, request.target, property);
    }
    if (converted) reply.property = property;
    XSendEvent(owner.display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
}

// Sends the next chunk once the requestor has deleted the previous one; our own writes raise
// events with PropertyNewValue, which the first test skips. With a chunk of 262,076 bytes and
// 600,000 bytes of data, four deletions bring 262,076, 262,076, 75,848 and 0 bytes.
void continue_transfer(Owner& owner, const XPropertyEvent& event) {
    if (event.state != PropertyDelete) return;
    auto it = std::find_if(owner.transfers.begin(), owner.transfers.end(), [&](const Transfer& t) {
        return t.requestor == event.window && t.property == event.atom;
    });
    if (it == owner.transfers.end()) return;
    // After the last chunk, one empty property ends the transfer.
    size_t n = std::min(owner.chunk, owner.data->size() - it->offset);
    XChangeProperty(owner.display, it->requestor, it->property, owner.atoms.png, 8, PropModeReplace,
                    owner.data->data() + it->offset, static_cast<int>(n));
    it->offset += n;
    it->deadline = Clock::now() + INCR_TIMEOUT;
    if (n == 0) {
        // Copied out because erase invalidates the iterator, and erased before the call because
        // stop_watching_if_idle looks through the remaining transfers.
        Window requestor = it->requestor;
        owner.transfers.erase(it);
        stop_watching_if_idle(owner, requestor);
    }
}

void handle_event(Owner& owner, XEvent& event) {
    switch (event.type) {
    case SelectionRequest: answer_request(owner, event.xselectionrequest); break;
    case SelectionClear:
        if (event.xselectionclear.selection == owner.atoms.clipboard) owner.lost = true;
        break;
    case PropertyNotify: continue_transfer(owner, event.xproperty); break;
    default: break;
    }
}

// Removes transfers whose window has gone or whose deadline has passed. The windows are collected
// first, as stop_watching_if_idle has to see the list without the removed entries.
void drop_stale_transfers(Owner& owner) {
    Clock::time_point now = Clock::now();
    std::vector<Window> idle;
    std::erase_if(owner.transfers, [&](const Transfer& t) {
        bool gone = std::find(vanished_windows.begin(), vanished_windows.end(), t.requestor) != vanished_windows.end();
        if (!gone && t.deadline > now) return false;
        idle.push_back(t.requestor);
        return true;
    });
    vanished_windows.clear();
    for (Window w : idle) stop_watching_if_idle(owner, w);
}

// The server time of a change to our own window: a real timestamp for
// XSetSelectionOwner, which CurrentTime is not.
Time server_time(Owner& owner) {
    // Appending zero bytes leaves the property as it is but still raises a PropertyNotify with the
    // server's time. The window must already select PropertyChangeMask, or the wait below would
    // never end.
    XChangeProperty(owner.display, owner.window, owner.atoms.stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    for (;;) {
        XWindowEvent(owner.display, owner.window, PropertyChangeMask, &event);
        if (event.type == PropertyNotify && event.xproperty.atom == owner.atoms.stamp) return event.xproperty.time;
    }
}

// Asks a clipboard manager to copy the data; its answer is not awaited, and
// once it has copied it takes the selection, which ends this owner.
void offer_to_manager(Owner& owner) {
    if (XGetSelectionOwner(owner.display, owner.atoms.manager) == None) return;
    long list[] = {static_cast<long>(owner.atoms.png)};
    // The list is stored before the request goes out, because the manager reads it from this
    // property to learn which targets to save. Its requests for the data are answered later, in
    // serve.
    XChangeProperty(owner.display, owner.window, owner.atoms.save_request, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(list), 1);
    XConvertSelection(owner.display, owner.atoms.manager, owner.atoms.save_targets, owner.atoms.save_request,
                      owner.window, owner.acquired);
    XFlush(owner.display);
}

void serve(Owner& owner) {
    int fd = ConnectionNumber(owner.display);
    for (;;) {
        // Empties Xlib's queue before polling: events already read from the socket would not wake
        // poll.
        while (XPending(owner.display) > 0) {
            XEvent event;
            XNextEvent(owner.display, &event);
            handle_event(owner, event);
        }
        drop_stale_transfers(owner);
        XFlush(owner.display);
        if (owner.lost && owner.transfers.empty()) return;

        int timeout_ms = -1;
        if (!owner.transfers.empty()) {
            Clock::time_point first = owner.transfers.front().deadline;
            for (const Transfer& t : owner.transfers) first = std::min(first, t.deadline);
            // Rounded up, so 0.4 ms left becomes a wait of 1 ms; rounding down would give 0 and
            // spin until the deadline. Without transfers the timeout stays -1 and poll waits for
            // the connection alone.
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now());
            timeout_ms = static_cast<int>(std::clamp<int64_t>(wait.count(), 0, INT_MAX));
        }
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, timeout_ms);
    }
}

// Data cut short (a copier that died while sending) lacks the final chunk.
bool is_whole_png(const std::vector<uint8_t>& png) {
    static constexpr uint8_t SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr uint8_t IEND[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    // The size test comes first: below 20 bytes (8 + 12) the subtraction from end() would leave
    // the vector. Extra bytes after the final chunk fail the check too.
    return png.size() >= sizeof SIGNATURE + sizeof IEND &&
           std::equal(std::begin(SIGNATURE), std::end(SIGNATURE), png.begin()) &&
           std::equal(std::begin(IEND), std::end(IEND), png.end() - sizeof IEND);
}

} // namespace

Result<void> serve_clipboard_png(const std::vector<uint8_t>& png, const std::function<void()>& owned) {
    if (!is_whole_png(png)) return fail("cannot own the clipboard: the PNG data is incomplete");
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return fail("cannot own the clipboard: cannot open the X display");
    XSetErrorHandler(note_error);
    XSetIOErrorHandler(connection_lost);

    Owner owner;
    owner.display = display;
    owner.atoms = intern_atoms(display);
    owner.data = &png;
    // Properties above the server's basic request size go out in INCR chunks.
    owner.chunk = static_cast<size_t>(XMaxRequestSize(display)) * 4 - 64;
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    owner.window = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                                 CopyFromParent, CWEventMask, &attributes);

    owner.acquired = server_time(owner);
    XSetSelectionOwner(display, owner.atoms.clipboard, owner.window, owner.acquired);
    // XSetSelectionOwner brings no reply, and the server ignores it when the time is older than
    // the last change of owner. Asking back shows whether it took effect.
    if (XGetSelectionOwner(display, owner.atoms.clipboard) != owner.window) {
        XCloseDisplay(display);
        return fail("cannot own the clipboard: another program holds it");
    }
    owned();
    offer_to_manager(owner);
    serve(owner);
    XCloseDisplay(display);
    return {};
}
