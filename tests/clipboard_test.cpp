/*
 * Tests copying a PNG to the X11 clipboard against a private X server. publish_clipboard_png hands
 * the image to a helper process, which stays on as the owner of CLIPBOARD and answers paste
 * requests after the call has returned. The tests paste either with xclip or with Client, which
 * goes through the selection protocol by hand and can stall or vanish half-way. begin_incr and
 * finish_incr split a chunked transfer in two, so that a test can act between the halves. Whether
 * helpers come and go as they should is read from /proc. The server must be up before a Client is
 * made, since both it and xclip find it through DISPLAY.
 */
#include "platform/x11/clipboard.hpp"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "image.hpp"
#include "platform/image_codec.hpp"
#include "x_server.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;


namespace {

// Compared with the target of /proc/PID/exe in helpers_on_display, which is a resolved path. A
// build path that goes through a symbolic link would match no process.
const std::string HELPER = (fs::path(LUMENKITE_BIN).parent_path() / "lumenkite-clipboard").string();

// Pixels from a xorshift generator: the same seed gives the same image, and random bytes hardly
// compress, so the PNG stays about as large as its colour data. The seed must not be 0, as
// shifting and xoring 0 gives 0 for ever and the image would be plain black.
RgbaImage noise(uint32_t w, uint32_t h, uint32_t seed) {
    RgbaImage image{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
    uint32_t state = seed;
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        image.pixels[i] = static_cast<uint8_t>(state);
        image.pixels[i + 1] = static_cast<uint8_t>(state >> 8);
        image.pixels[i + 2] = static_cast<uint8_t>(state >> 16);
        image.pixels[i + 3] = 255;
    }
    return image;
}

// A failed encoding is recorded as a test failure and gives an empty vector, so the caller runs
// on.
std::vector<uint8_t> png_of(const RgbaImage& image) {
    Result<std::vector<uint8_t>> png = encode_png(image);
    EXPECT_TRUE(png.has_value());
    return png ? *png : std::vector<uint8_t>{};
}

// The status is what pclose returns, a wait status and not an exit code. It is 0 for an exit with
// 0, and stays -1 if the command could not be started.
struct Output {
    int status = -1;
    std::vector<uint8_t> bytes;
};

// Reads the clipboard as `target` with xclip, as another program would paste.
Output paste(const std::string& target) {
    // The time limit turns an owner that does not answer into a non-zero status instead of a
    // hanging test.
    std::string command = "timeout 30 xclip -selection clipboard -t " + target + " -o 2>/dev/null";
    Output out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[1 << 16];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.bytes.insert(out.bytes.end(), buffer, buffer + n);
    out.status = pclose(pipe);
    return out;
}

std::string text(const Output& out) { return std::string(out.bytes.begin(), out.bytes.end()); }

// Each test has a display of its own.
class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its server.
        ASSERT_TRUE(server_.start("320x240x24")) << "Xvfb did not start";
        display_name_ = server_.display();
    }

    // Helpers serving this test's display, found through /proc.
    int helpers_on_display() {
        int count = 0;
        for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
            std::error_code ec;
            fs::path exe = fs::read_symlink(e.path() / "exe", ec);
            // The link cannot be read for entries that are no process, for processes of other
            // users and for those that have just ended. All of them are passed over.
            if (ec || exe != fs::path(HELPER)) continue;
            std::ifstream env(e.path() / "environ", std::ios::binary);
            std::string entry;
            // Entries in environ end with a NUL byte. Comparing whole entries keeps display :1
            // from matching :10.
            while (std::getline(env, entry, '\0')) {
                if (entry == "DISPLAY=" + display_name_) ++count;
            }
        }
        return count;
    }
    // Polls, because a helper ends on its own some time after it loses the selection. It returns
    // at the first moment the count fits and does not check that the count stays there.
    bool wait_for_helpers(int expected, std::chrono::seconds limit = 10s) {
        for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
            if (helpers_on_display() == expected) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    XServer server_;
    std::string display_name_;
};

// A plain Xlib client standing in for a pasting program or a clipboard manager.
struct Client {
    // Must be declared before window, whose initialiser uses it: members are initialised in the
    // order of declaration.
    Display* display = XOpenDisplay(nullptr);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // Closing the connection makes the server destroy the window with its properties and drop any
    // selection it owns. Tests rely on this to let a requestor vanish.
    ~Client() { XCloseDisplay(display); }

    Atom atom(const char* name) { return XInternAtom(display, name, False); }

    // Takes the first event of the given type for this window and leaves others queued. When none
    // is there, the check also sends off buffered requests, so a conversion asked for just before
    // needs no flush of its own. Gives nothing once the timeout has passed.
    std::optional<XEvent> wait_event(int type, std::chrono::milliseconds timeout = 10s) {
        auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            XEvent event;
            if (XCheckTypedWindowEvent(display, window, type, &event)) return event;
            if (std::chrono::steady_clock::now() >= until) return std::nullopt;
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            // Wakes early when data arrives. The short limit brings the loop back to its deadline
            // check even if nothing comes.
            poll(&p, 1, 20);
        }
    }

    // Xlib delivers items of format 32 as C longs, 8 bytes each on 64-bit systems, hence a vector
    // of their own. A type of None means that the property does not exist.
    struct Property {
        Atom type = None;
        int format = 0;
        std::vector<long> longs;
        std::vector<uint8_t> bytes;
    };
    Property read_property(Atom property) {
        Property out;
        unsigned long count = 0, after = 0;
        unsigned char* raw = nullptr;
        // The length counts 4-byte units, so up to 4 MiB are read. Delete is False because
        // deleting a property is a signal in chunked transfers, which the caller must give on
        // purpose.
        XGetWindowProperty(display, window, property, 0, 1 << 20, False, AnyPropertyType, &out.type, &out.format,
                           &count, &after, &raw);
        if (out.format == 32) out.longs.assign(reinterpret_cast<long*>(raw), reinterpret_cast<long*>(raw) + count);
        if (out.format == 8) out.bytes.assign(raw, raw + count);
        if (raw) XFree(raw);
        return out;
    }
};

TEST_F(ClipboardTest, ImageStaysOnTheClipboardAfterTheCopyingProcessExits) {
    RgbaImage image = noise(5, 4, 7);
    std::vector<uint8_t> png = png_of(image);
    pid_t copier = fork();
    ASSERT_GE(copier, 0);
    // _exit skips the exit handlers and buffered output that the child inherited from the test
    // program.
    if (copier == 0) _exit(publish_clipboard_png(HELPER, png) ? 0 : 1);
    int status = 0;
    waitpid(copier, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    Output targets = paste("TARGETS");
    EXPECT_EQ(targets.status, 0);
    EXPECT_EQ(text(targets), "TARGETS\nTIMESTAMP\nMULTIPLE\nimage/png\n");
    Output pasted = paste("image/png");
    EXPECT_EQ(pasted.status, 0);
    EXPECT_EQ(pasted.bytes, png);
    // A target that is not offered must be refused, which xclip reports as a failure.
    EXPECT_NE(paste("text/plain").status, 0);
    EXPECT_EQ(helpers_on_display(), 1);
}

TEST_F(ClipboardTest, LargeImageGoesInChunksToSeveralPastesAtOnce) {
    std::vector<uint8_t> png = png_of(noise(3840, 2160, 11));
    Client probe;
    // XMaxRequestSize counts 4-byte units. An image larger than one request cannot be stored in a
    // property at one go, so this makes sure that the test really covers the chunked way.
    ASSERT_GT(png.size(), static_cast<size_t>(XMaxRequestSize(probe.display)) * 4);
    ASSERT_TRUE(publish_clipboard_png(HELPER, png).has_value());

    // Started together, read one after another: the later ones wait with a
    // transfer under way while the first is read.
    std::vector<FILE*> pastes;
    for (int i = 0; i < 3; ++i) pastes.push_back(popen("timeout 60 xclip -selection clipboard -t image/png -o", "r"));
    for (FILE* pipe : pastes) {
        ASSERT_NE(pipe, nullptr);
        std::vector<uint8_t> bytes;
        char buffer[1 << 16];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
        EXPECT_EQ(pclose(pipe), 0);
        EXPECT_TRUE(bytes == png) << bytes.size() << " of " << png.size() << " bytes";
    }
}

TEST_F(ClipboardTest, StalledOrVanishedRequestorHoldsUpNobody) {
    std::vector<uint8_t> png = png_of(noise(400, 400, 3));
    ASSERT_TRUE(publish_clipboard_png(HELPER, png).has_value());
    {
        Client stalled;
        Atom property = stalled.atom("STALLED");
        // The test selects no property events and does not need to: SelectionNotify is sent to the
        // requestor without any event mask.
        XConvertSelection(stalled.display, stalled.atom("CLIPBOARD"), stalled.atom("image/png"), property,
                          stalled.window, CurrentTime);
        std::optional<XEvent> notify = stalled.wait_event(SelectionNotify);
        ASSERT_TRUE(notify.has_value());
        ASSERT_EQ(notify->xselection.property, property);
        Client::Property incr = stalled.read_property(property);
        EXPECT_EQ(incr.type, stalled.atom("INCR"));
        ASSERT_EQ(incr.longs.size(), 1u);
        // The INCR property announces the size of the data; here it must be the exact size of the
        // PNG.
        EXPECT_EQ(static_cast<size_t>(incr.longs[0]), png.size());

        // It never deletes the property, so it gets no chunk; others do.
        EXPECT_EQ(paste("image/png").bytes, png);
    }
    // Gone in the middle of its transfer.
    EXPECT_EQ(paste("image/png").bytes, png);
}

// Asks for image/png and returns the property once the owner answers with INCR.
std::optional<Atom> begin_incr(Client& client) {
    // Must come before the request, or the event for the first chunk could be missed. It also
    // queues an event for the INCR property itself, which finish_incr has to skip.
    XSelectInput(client.display, client.window, PropertyChangeMask);
    Atom property = client.atom("PASTE");
    XConvertSelection(client.display, client.atom("CLIPBOARD"), client.atom("image/png"), property, client.window,
                      CurrentTime);
    std::optional<XEvent> notify = client.wait_event(SelectionNotify);
    // An owner that refuses the conversion answers with the property None.
    if (!notify || notify->xselection.property != property) return std::nullopt;
    if (client.read_property(property).type != client.atom("INCR")) return std::nullopt;
    return property;
}

// Takes the chunks by deleting the property each time, up to the empty one.
std::vector<uint8_t> finish_incr(Client& client, Atom property) {
    std::vector<uint8_t> data;
    // Deleting the INCR property tells the owner to send the first chunk.
    XDeleteProperty(client.display, client.window, property);
    for (;;) {
        std::optional<XEvent> event = client.wait_event(PropertyNotify);
        if (!event) return {};
        // The deletions made here raise PropertyNotify events too, with state PropertyDelete.
        if (event->xproperty.atom != property || event->xproperty.state != PropertyNewValue) continue;
        Client::Property chunk = client.read_property(property);
        // The INCR announcement's own event, seen after its deletion.
        if (chunk.type == None) continue;
        // The empty last chunk is deleted as well, since this is how the owner learns that the
        // transfer is complete.
        XDeleteProperty(client.display, client.window, property);
        if (chunk.bytes.empty()) return data;
        data.insert(data.end(), chunk.bytes.begin(), chunk.bytes.end());
    }
}

void take_clipboard(Client& client) {
    XSetSelectionOwner(client.display, client.atom("CLIPBOARD"), client.window, CurrentTime);
    // Waits until the server has handled the change, so the selection is lost to the old owner
    // when this returns.
    XSync(client.display, False);
}

// The helper loses the selection with the first chunk still to be fetched. It must deliver the
// rest and exit only after that.
TEST_F(ClipboardTest, TransferUnderWayOutlivesTheLossOfTheSelection) {
    std::vector<uint8_t> png = png_of(noise(400, 400, 8));
    ASSERT_TRUE(publish_clipboard_png(HELPER, png).has_value());
    Client paster;
    std::optional<Atom> property = begin_incr(paster);
    ASSERT_TRUE(property.has_value());

    Client other;
    take_clipboard(other);
    EXPECT_EQ(finish_incr(paster, *property), png);
    EXPECT_TRUE(wait_for_helpers(0));
}

TEST_F(ClipboardTest, StalledTransferIsGivenUpAfterATimeout) {
    ASSERT_TRUE(publish_clipboard_png(HELPER, png_of(noise(400, 400, 6))).has_value());
    Client stalled;
    ASSERT_TRUE(begin_incr(stalled).has_value());
    Client other;
    take_clipboard(other);
    // Only the stalled transfer keeps the owner alive, and not for ever.
    EXPECT_TRUE(wait_for_helpers(0, 30s));
}

TEST_F(ClipboardTest, MultipleConvertsEachPairAndMarksTheFailedOnes) {
    ASSERT_TRUE(publish_clipboard_png(HELPER, png_of(noise(2, 2, 5))).has_value());
    Client client;
    Atom request = client.atom("REQUEST");
    // Pairs of target and property. The array is of long because Xlib expects that for format 32,
    // whatever the size of a long.
    long pairs[] = {
        static_cast<long>(client.atom("TARGETS")),   static_cast<long>(client.atom("P1")),
        static_cast<long>(client.atom("UTF8_STRING")), static_cast<long>(client.atom("P2")),
        static_cast<long>(client.atom("TIMESTAMP")), static_cast<long>(client.atom("P3")),
    };
    // The list must be in place before the request, as the owner reads it from the requestor's
    // window.
    XChangeProperty(client.display, client.window, request, client.atom("ATOM_PAIR"), 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(pairs), 6);
    XConvertSelection(client.display, client.atom("CLIPBOARD"), client.atom("MULTIPLE"), request, client.window,
                      CurrentTime);
    std::optional<XEvent> notify = client.wait_event(SelectionNotify);
    ASSERT_TRUE(notify.has_value());
    EXPECT_EQ(notify->xselection.property, request);

    Client::Property answered = client.read_property(request);
    ASSERT_EQ(answered.longs.size(), 6u);
    EXPECT_EQ(answered.longs[0], pairs[0]);
    // Index 2 is the target of the second pair: UTF8_STRING is not offered, so the owner
    // overwrites it with None and sets no P2.
    EXPECT_EQ(answered.longs[2], static_cast<long>(None));
    EXPECT_EQ(answered.longs[4], pairs[4]);

    Client::Property targets = client.read_property(client.atom("P1"));
    EXPECT_EQ(targets.type, XA_ATOM);
    EXPECT_NE(std::find(targets.longs.begin(), targets.longs.end(), static_cast<long>(client.atom("image/png"))),
              targets.longs.end());
    EXPECT_EQ(client.read_property(client.atom("P2")).type, static_cast<Atom>(None));
    Client::Property stamp = client.read_property(client.atom("P3"));
    EXPECT_EQ(stamp.type, XA_INTEGER);
    ASSERT_EQ(stamp.longs.size(), 1u);
    // 0 would be CurrentTime, which is no real moment of taking the selection.
    EXPECT_NE(stamp.longs[0], 0);
}

TEST_F(ClipboardTest, RunningClipboardManagerIsAskedToSaveWithoutBeingAwaited) {
    Client manager;
    Atom manager_selection = manager.atom("CLIPBOARD_MANAGER");
    XSetSelectionOwner(manager.display, manager_selection, manager.window, CurrentTime);
    XSync(manager.display, False);
    // Makes sure that a manager is in place before the copy, since the request to save is expected
    // only then.
    ASSERT_EQ(XGetSelectionOwner(manager.display, manager_selection), manager.window);

    // The manager never answers; the copy succeeds all the same.
    ASSERT_TRUE(publish_clipboard_png(HELPER, png_of(noise(3, 3, 9))).has_value());
    std::optional<XEvent> request = manager.wait_event(SelectionRequest);
    ASSERT_TRUE(request.has_value());
    const XSelectionRequestEvent& r = request->xselectionrequest;
    EXPECT_EQ(r.selection, manager_selection);
    EXPECT_EQ(r.target, manager.atom("SAVE_TARGETS"));
    // The request must come from the very window that owns the clipboard.
    EXPECT_EQ(XGetSelectionOwner(manager.display, manager.atom("CLIPBOARD")), r.requestor);

    // The targets to save are listed on the owner's window.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* raw = nullptr;
    XGetWindowProperty(manager.display, r.requestor, r.property, 0, 16, False, XA_ATOM, &type, &format, &count,
                       &after, &raw);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(reinterpret_cast<long*>(raw)[0], static_cast<long>(manager.atom("image/png")));
    XFree(raw);
}

TEST_F(ClipboardTest, NewOwnerEndsTheHelper) {
    std::vector<uint8_t> first = png_of(noise(4, 4, 1));
    std::vector<uint8_t> second = png_of(noise(6, 2, 2));
    ASSERT_TRUE(publish_clipboard_png(HELPER, first).has_value());
    ASSERT_TRUE(wait_for_helpers(1));
    ASSERT_TRUE(publish_clipboard_png(HELPER, second).has_value());
    EXPECT_EQ(paste("image/png").bytes, second);
    // Both helpers may run for a moment, which counts as 2, so the test waits for the count to
    // fall to 1.
    EXPECT_TRUE(wait_for_helpers(1)) << "the first owner still runs";

    // Another program copying text ends the last one too.
    ASSERT_EQ(std::system("echo text | timeout 30 xclip -selection clipboard -i -l 1 >/dev/null 2>&1 &"), 0);
    EXPECT_TRUE(wait_for_helpers(0));
}

TEST_F(ClipboardTest, FailsWithoutAnXServerOrAHelper) {
    std::vector<uint8_t> png = png_of(noise(2, 2, 4));
    EXPECT_FALSE(publish_clipboard_png("/nonexistent/lumenkite-clipboard", png).has_value());
    EXPECT_FALSE(publish_clipboard_png(HELPER, {}).has_value());
    // Without its last byte the PNG is incomplete and must be refused.
    std::vector<uint8_t> cut(png.begin(), png.end() - 1);
    EXPECT_FALSE(publish_clipboard_png(HELPER, cut).has_value());
    // No failed attempt may leave an owner behind. This has to run before DISPLAY is removed, or
    // it would fail for that reason alone.
    EXPECT_NE(paste("TARGETS").status, 0);
    unsetenv("DISPLAY");
    Result<void> published = publish_clipboard_png(HELPER, png);
    EXPECT_FALSE(published.has_value());
    EXPECT_EQ(helpers_on_display(), 0);
}

} // namespace
