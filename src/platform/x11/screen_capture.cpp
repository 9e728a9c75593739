/*
 * Lists monitors and copies their pixels over a single X connection that is opened on first use
 * and then kept. Each public call goes through query_monitors, which connects if needed and asks
 * the server afresh, so positions and sizes are not cached between calls. A capture looks up the
 * monitor's rectangle, tries the shared-memory grabber and falls back to a plain image request.
 * What does persist is the connection, its error trap, the last grabber and the remembered
 * failures.
 */
#include "platform/x11/screen_capture.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/x11/root_grab.hpp"
#include "platform/x11/x_error_trap.hpp"

namespace {

struct MonitorRect {
    Atom name = None;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    // The right and bottom edges are outside: with x 1920 and width 1920, columns 1920 to 3839
    // belong to the monitor, so side-by-side monitors do not both claim a pixel.
    bool holds(int px, int py) const { return px >= x && py >= y && px - x < width && py - y < height; }
};

class X11ScreenCaptureService final : public ScreenCaptureService {
public:
    ~X11ScreenCaptureService() override {
        // The grabber's destructor sends requests on display_ and so has to run before the
        // connection closes.
        shm_.reset();
        if (display_ != nullptr) XCloseDisplay(display_);
        trap_.reset(); // only now: closing may still report errors
    }

    Result<std::vector<MonitorHandle>> list_monitors() override {
        auto monitors = query_monitors();
        if (!monitors) return fail(std::move(monitors).error());
        std::vector<MonitorHandle> handles;
        for (const MonitorRect& m : *monitors) handles.push_back(m.name);
        return handles;
    }

    Result<RgbaImage> capture_monitor(MonitorHandle monitor) override {
        auto rect = find_monitor(monitor);
        if (!rect) return fail(std::move(rect).error());
        if (rect->width <= 0 || rect->height <= 0) return fail("the monitor has no pixels");
        const auto width = static_cast<unsigned>(rect->width);
        const auto height = static_cast<unsigned>(rect->height);
        // display_ and trap_ are set from here on, because find_monitor fails unless connect has
        // succeeded.
        const Window root = DefaultRootWindow(display_);

        // A failed grab drops the grabber but leaves this flag alone, so the next capture tries
        // shared memory again. Only a failed creation turns it off.
        if (shm_usable_) {
            if (auto image = grab_shared(root, *rect, width, height)) return image;
            // MIT-SHM is only the fast road: whatever stopped it, the core
            // request below may still work and gives the error worth showing.
            shm_.reset();
        }
        auto image = get_image(display_, *trap_, root, rect->x, rect->y, width, height);
        if (!image) return fail(std::move(image).error());
        return image_to_rgba(**image);
    }

    Result<int32_t> monitor_left(MonitorHandle monitor) override {
        auto rect = find_monitor(monitor);
        if (!rect) return fail(std::move(rect).error());
        return int32_t{rect->x};
    }

    Result<int32_t> monitor_top(MonitorHandle monitor) override {
        auto rect = find_monitor(monitor);
        if (!rect) return fail(std::move(rect).error());
        return int32_t{rect->y};
    }

    std::optional<MonitorHandle> monitor_at_pointer() override {
        // XQueryPointer needs a connection before query_monitors gets the chance to make one.
        if (!connect()) return std::nullopt;
        Window root_return = None, child = None;
        int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
        unsigned mask = 0;
        // False: the pointer is on another screen of this display.
        if (!XQueryPointer(display_, DefaultRootWindow(display_), &root_return, &child, &root_x, &root_y, &win_x,
                           &win_y, &mask)) {
            return std::nullopt;
        }
        auto monitors = query_monitors();
        if (!monitors) return std::nullopt;
        for (const MonitorRect& m : *monitors) {
            // Where monitors overlap, as when mirrored, the first in the server's order wins. A
            // pointer in a gap between monitors matches none and gives nullopt.
            if (m.holds(root_x, root_y)) return MonitorHandle{m.name};
        }
        return std::nullopt;
    }

private:
    Result<void> connect() {
        if (display_ != nullptr) return {};
        // A failed open is remembered and not retried, so this object keeps giving the same error
        // even if a display appears later.
        if (connect_error_) return fail(*connect_error_);
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) {
            const std::string name = XDisplayName(nullptr);
            connect_error_ = name.empty() ? Error{"cannot open display (DISPLAY is not set)", {}}
                                          : Error{"cannot open display '" + name + "'", {}};
            return fail(*connect_error_);
        }
        trap_.emplace();
        XErrorTrap::survive_lost_connection(display_);
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        // A missing or old RandR does not fail connect: the connection stays open and
        // query_monitors reports the stored text. Versions 1.5 and 2.0 pass, 1.4 does not.
        if (!XRRQueryExtension(display_, &event_base, &error_base) || !XRRQueryVersion(display_, &major, &minor)) {
            randr_error_ = "the X server has no RandR extension";
        } else if (major < 1 || (major == 1 && minor < 5)) {
            randr_error_ = "the X server's RandR " + std::to_string(major) + "." + std::to_string(minor) +
                           " cannot list monitors (1.5 needed)";
        }
        (void)trap_->take_error(display_);
        return {};
    }

    Result<std::vector<MonitorRect>> query_monitors() {
        if (auto connected = connect(); !connected) return fail(std::move(connected).error());
        if (randr_error_) return fail(*randr_error_);
        int count = 0;
        // True asks for active monitors only.
        XRRMonitorInfo* info = XRRGetMonitors(display_, DefaultRootWindow(display_), True, &count);
        // Collected before the answer is judged, so that an error of this request is not blamed on
        // a later one.
        auto error = trap_->take_error(display_);
        if (info == nullptr || error) {
            // An answer that came along with an error is still ours to free.
            if (info != nullptr) XRRFreeMonitors(info);
            return fail("cannot read the RandR monitors: " + (error ? *error : std::string("no answer")));
        }
        std::vector<MonitorRect> monitors;
        for (int i = 0; i < count; ++i) {
            monitors.push_back(MonitorRect{info[i].name, info[i].x, info[i].y, info[i].width, info[i].height});
        }
        XRRFreeMonitors(info);
        return monitors;
    }

    // The rectangle as the server has it now: each read asks again, so a
    // monitor that went away since the list is an error, not stale numbers.
    Result<MonitorRect> find_monitor(MonitorHandle monitor) {
        auto monitors = query_monitors();
        if (!monitors) return fail(std::move(monitors).error());
        for (const MonitorRect& m : *monitors) {
            if (m.name == monitor) return m;
        }
        return fail("the monitor is no longer attached");
    }

    Result<RgbaImage> grab_shared(Window root, const MonitorRect& rect, unsigned width, unsigned height) {
        const unsigned rows = strip_rows(width, height);
        // A grabber is reused while width and strip height match. Monitors of 1920x1080 and
        // 1920x1200 both need 136 rows and share one; alternating between different widths builds
        // a new one each time.
        if (!shm_ || static_cast<unsigned>(shm_->image().width) != width ||
            static_cast<unsigned>(shm_->image().height) != rows) {
            // Frees the old segment first, so that two never exist at once.
            shm_.reset();
            auto grabber = ShmGrabber::create(display_, *trap_, width, rows);
            if (!grabber) {
                // Missing or refused: it will not work for the next monitor either.
                shm_usable_ = false;
                return fail(std::move(grabber).error());
            }
            shm_ = std::move(*grabber);
        }
        return grab_in_strips(*shm_, root, rect.x, rect.y, width, height);
    }

    Display* display_ = nullptr;
    std::optional<Error> connect_error_;
    std::optional<std::string> randr_error_;
    // Empty until connect succeeds. shm_ holds a reference to the trap inside, so the grabber must
    // go first.
    std::optional<XErrorTrap> trap_;
    std::unique_ptr<ShmGrabber> shm_;
    // Once false it stays false for the life of the service.
    bool shm_usable_ = true;
};

} // namespace

std::unique_ptr<ScreenCaptureService> open_screen_capture_service() {
    return std::make_unique<X11ScreenCaptureService>();
}
