// Grabbing and stitching over a fake capture service, the pixel conversion,
// and the X11 service against its own Xvfb.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "capture.hpp"
#include "platform/x11/pixel_format.hpp"
#include "platform/x11/screen_capture.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "x_server.hpp"

// Checks grab_screen, stitch_captures and the pixel converters by comparing returned pixels,
// origins and exact error texts with expected values. The first group feeds grab_screen from
// FakeService, whose monitor list, pointer and failure flags are set by each test before the call
// and whose log of captured handles is read after it. The converter tests work on plain byte
// buffers. The last group paints a known pattern on a private X server through one connection and
// reads it back through the service, so the server must be started and painted before the service
// is used. These tests share the process environment, because DISPLAY selects the server for Xlib
// and for the spawned tools.
extern char** environ;

namespace {

using Pixel = std::array<uint8_t, 4>;
// Opaque black is what the tests expect wherever the canvas is covered by no monitor: alpha is 255
// there too, so a canvas merely filled with zero bytes would fail.
constexpr Pixel BLACK{0, 0, 0, 255};

// Appends one RGBA quadruple per pixel, so the buffer ends up with width * height * 4 bytes. The
// count is widened to size_t before multiplying, which keeps it from wrapping at 32 bits.
RgbaImage solid(uint32_t width, uint32_t height, Pixel colour) {
    RgbaImage image{width, height, {}};
    for (size_t i = 0; i < size_t{width} * height; ++i) image.pixels.insert(image.pixels.end(), colour.begin(), colour.end());
    return image;
}

Pixel pixel_at(const RgbaImage& image, uint32_t x, uint32_t y) {
    // Rows are packed without padding: in an image 4 wide, pixel (1, 2) starts at byte (2 * 4 + 1)
    // * 4 = 36. The bounds check of at() covers the buffer and not the row, so an x past the width
    // reads from the next row, and callers must check the image size first.
    const uint8_t* p = &image.pixels.at((size_t{y} * image.width + x) * 4);
    return {p[0], p[1], p[2], p[3]};
}

// Every pixel of the rectangle (x0, y0, w, h) of `image` is `colour`.
void expect_region(const RgbaImage& image, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, Pixel colour,
                   const char* what) {
    for (uint32_t y = y0; y < y0 + h; ++y) {
        for (uint32_t x = x0; x < x0 + w; ++x) {
            // A fatal assertion in a helper returns from the helper only. It limits the output to
            // the first wrong pixel, while the calling test carries on.
            ASSERT_EQ(pixel_at(image, x, y), colour) << what << " at " << x << "," << y;
        }
    }
}

// Filled by position in the tests, as in {7, 0, 0, gradient}, so the order of the first four
// fields matters. The failure flags come last with defaults, which lets a case leave them out and
// switch them on afterwards.
struct FakeMonitor {
    MonitorHandle handle;
    int32_t x;
    int32_t y;
    RgbaImage image;
    bool capture_fails = false;
    bool left_fails = false;
    bool top_fails = false;
};

// Answers from public fields that the tests fill directly. Handles are plain numbers chosen by the
// test, and every per-monitor call looks its handle up through find.
class FakeService final : public ScreenCaptureService {
public:
    std::vector<FakeMonitor> monitors;
    // When set, listing fails with this text and the monitors are not looked at.
    std::optional<std::string> list_error;
    // Handed to the caller as it is, without checking it against the list, so a test can supply a
    // null or otherwise useless handle. An empty value plays a pointer that cannot be read.
    std::optional<MonitorHandle> pointer;
    std::vector<MonitorHandle> captured; // in the order asked for

    Result<std::vector<MonitorHandle>> list_monitors() override {
        if (list_error) return fail(*list_error);
        std::vector<MonitorHandle> handles;
        for (const FakeMonitor& m : monitors) handles.push_back(m.handle);
        return handles;
    }
    Result<RgbaImage> capture_monitor(MonitorHandle handle) override {
        // Logged before the failure flag is looked at, so a monitor whose capture fails still
        // appears in the log.
        captured.push_back(handle);
        const FakeMonitor& m = find(handle);
        if (m.capture_fails) return fail("device lost");
        // Copies the image, leaving the stored one intact for comparison with the result
        // afterwards.
        return m.image;
    }
    Result<int32_t> monitor_left(MonitorHandle handle) override {
        const FakeMonitor& m = find(handle);
        if (m.left_fails) return fail("no rectangle");
        return m.x;
    }
    Result<int32_t> monitor_top(MonitorHandle handle) override {
        const FakeMonitor& m = find(handle);
        if (m.top_fails) return fail("no rectangle");
        return m.y;
    }
    std::optional<MonitorHandle> monitor_at_pointer() override { return pointer; }

private:
    const FakeMonitor& find(MonitorHandle handle) const {
        for (const FakeMonitor& m : monitors) {
            if (m.handle == handle) return m;
        }
        // An unknown handle marks the test as failed without stopping it. A reference still has to
        // be returned, so the first monitor stands in, which requires a list that is not empty.
        ADD_FAILURE() << "unknown monitor " << handle;
        return monitors.front();
    }
};

constexpr Pixel RED{200, 10, 10, 255};
constexpr Pixel GREEN{10, 200, 10, 255};
constexpr Pixel BLUE{10, 10, 200, 255};

TEST(GrabScreen, OneMonitorComesBackPixelForPixel) {
    FakeService service;
    RgbaImage gradient{4, 3, {}};
    // Every pixel differs from the others and its colour channels grow at different rates: pixel
    // 5, at (1, 1), is (5, 10, 15, 255). Swapped channels or a shifted row would therefore show.
    // The largest value is 11 * 3 = 33, so no byte wraps.
    for (uint8_t i = 0; i < 12; ++i) gradient.pixels.insert(gradient.pixels.end(), {i, uint8_t(i * 2), uint8_t(i * 3), 255});
    service.monitors.push_back({7, 0, 0, gradient});
    // With a single monitor at the origin, both modes must give the same result.
    for (bool area : {true, false}) {
        auto grabbed = grab_screen(service, area);
        ASSERT_TRUE(grabbed) << grabbed.error().message;
        EXPECT_EQ(grabbed->x, 0);
        EXPECT_EQ(grabbed->y, 0);
        EXPECT_EQ(grabbed->image.width, 4u);
        EXPECT_EQ(grabbed->image.height, 3u);
        EXPECT_EQ(grabbed->image.pixels, gradient.pixels);
    }
}

TEST(GrabScreen, AreaJoinsMonitorsOverTheirBoundingBox) {
    struct Case {
        const char* name;
        std::vector<FakeMonitor> monitors;
        // The expected origin is the top left of the bounding box in desktop coordinates, whereas
        // the regions below count from the top left of the result.
        int32_t x, y;
        uint32_t width, height;
        // regions (x, y, w, h) of the result and the colour each must have
        std::vector<std::pair<std::array<uint32_t, 4>, Pixel>> regions;
    };
    // In the first case x runs from -4 to 6, giving width 10, and the red monitor at desktop x 0
    // lands at 0 - (-4) = 4. Green is one row shorter than red, so row 3 beneath it stays black.
    // In the overlap case pixel (2, 2) belongs to all three monitors and must be blue, the last in
    // the list.
    const Case cases[] = {
        {"a monitor left of the primary at a negative x",
         {{1, 0, 0, solid(6, 4, RED)}, {2, -4, 0, solid(4, 3, GREEN)}},
         -4, 0, 10, 4,
         {{{4, 0, 6, 4}, RED}, {{0, 0, 4, 3}, GREEN}, {{0, 3, 4, 1}, BLACK}}},
        {"offset monitors leave black corners",
         {{1, 0, 0, solid(4, 3, RED)}, {2, 4, 1, solid(4, 3, GREEN)}},
         0, 0, 8, 4,
         {{{0, 0, 4, 3}, RED}, {{4, 1, 4, 3}, GREEN}, {{0, 3, 4, 1}, BLACK}, {{4, 0, 4, 1}, BLACK}}},
        {"the later of two equal rectangles wins",
         {{1, 5, -2, solid(3, 3, RED)}, {2, 5, -2, solid(3, 3, GREEN)}},
         5, -2, 3, 3,
         {{{0, 0, 3, 3}, GREEN}}},
        {"overlap: later monitors are drawn over earlier ones",
         {{1, 0, 0, solid(4, 4, RED)}, {2, 2, 2, solid(4, 4, GREEN)}, {3, 1, 1, solid(2, 2, BLUE)}},
         0, 0, 6, 6,
         {{{1, 1, 2, 2}, BLUE}, {{3, 3, 3, 3}, GREEN}, {{0, 0, 4, 1}, RED}, {{0, 4, 2, 2}, BLACK}, {{4, 0, 2, 2}, BLACK}}},
    };
    for (const Case& c : cases) {
        FakeService service;
        service.monitors = c.monitors;
        auto grabbed = grab_screen(service, true);
        ASSERT_TRUE(grabbed) << c.name << ": " << grabbed.error().message;
        EXPECT_EQ(grabbed->x, c.x) << c.name;
        EXPECT_EQ(grabbed->y, c.y) << c.name;
        // The size checks are fatal because pixel_at computes its offsets from the width, and
        // region checks on a wrongly sized image would only mislead.
        ASSERT_EQ(grabbed->image.width, c.width) << c.name;
        ASSERT_EQ(grabbed->image.height, c.height) << c.name;
        ASSERT_EQ(grabbed->image.pixels.size(), size_t{c.width} * c.height * 4) << c.name;
        for (const auto& [r, colour] : c.regions) expect_region(grabbed->image, r[0], r[1], r[2], r[3], colour, c.name);
    }
}

TEST(GrabScreen, FailingSecondOfThreeStopsTheGrab) {
    FakeService service;
    service.monitors = {{1, 0, 0, solid(2, 2, RED)}, {2, 2, 0, solid(2, 2, GREEN)}, {3, 4, 0, solid(2, 2, BLUE)}};
    // Set after the list is built, as the flags are not part of the short initialisers.
    service.monitors[1].capture_fails = true;
    auto grabbed = grab_screen(service, true);
    ASSERT_FALSE(grabbed);
    EXPECT_EQ(grabbed.error().message, "cannot capture monitor: device lost");
    EXPECT_TRUE(grabbed.error().causes.empty());
    // Monitor 2 was tried and failed, and monitor 3 must not be asked at all. No partial picture
    // is returned.
    EXPECT_EQ(service.captured, (std::vector<MonitorHandle>{1, 2}));
}

TEST(GrabScreen, UnreadableLeftOrTopBecomesZero) {
    struct Case {
        bool left_fails, top_fails;
        int32_t x, y;
    };
    // The monitor sits at (9, -5). Each axis falls back on its own: when only left fails, x
    // becomes 0 and y keeps -5. The capture itself still succeeds with its pixels unchanged.
    for (const Case& c : {Case{true, false, 0, -5}, Case{false, true, 9, 0}, Case{true, true, 0, 0}}) {
        FakeService service;
        service.monitors = {{1, 9, -5, solid(2, 2, GREEN)}};
        service.monitors[0].left_fails = c.left_fails;
        service.monitors[0].top_fails = c.top_fails;
        auto grabbed = grab_screen(service, false);
        ASSERT_TRUE(grabbed) << grabbed.error().message;
        EXPECT_EQ(grabbed->x, c.x);
        EXPECT_EQ(grabbed->y, c.y);
        expect_region(grabbed->image, 0, 0, 2, 2, GREEN, "kept pixels");
    }
}

TEST(GrabScreen, ScreenModeTakesTheMonitorUnderThePointer) {
    struct Case {
        const char* name;
        std::optional<MonitorHandle> pointer;
        MonitorHandle grabbed;
    };
    // Handles 20 and 30 are taken as given. A missing value, 0 and the all-bits-set value fall
    // back to the first monitor, 10.
    const Case cases[] = {
        {"pointer on the second monitor", 20, 20},
        {"pointer read failing", std::nullopt, 10},
        {"a null handle", 0, 10},
        {"an all-bits-set handle", std::numeric_limits<MonitorHandle>::max(), 10},
        {"a monitor the list does not hold", 30, 30},
    };
    for (const Case& c : cases) {
        FakeService service;
        service.monitors = {{10, 0, 0, solid(3, 2, RED)}, {20, 3, -1, solid(2, 4, GREEN)}, {30, -7, 8, solid(1, 1, BLUE)}};
        service.pointer = c.pointer;
        auto grabbed = grab_screen(service, false);
        ASSERT_TRUE(grabbed) << c.name << ": " << grabbed.error().message;
        // Comparing the whole log also proves that no other monitor was captured along the way.
        EXPECT_EQ(service.captured, std::vector<MonitorHandle>{c.grabbed}) << c.name;
        // Handles 10, 20 and 30 sit at indexes 0, 1 and 2, so handle 20 gives 20 / 10 - 1 = 1.
        // Changing the handles or their order breaks this lookup.
        const FakeMonitor& m = service.monitors[c.grabbed / 10 - 1];
        EXPECT_EQ(grabbed->x, m.x) << c.name;
        EXPECT_EQ(grabbed->y, m.y) << c.name;
        EXPECT_EQ(grabbed->image.pixels, m.image.pixels) << c.name;
    }
}

TEST(GrabScreen, ListFailuresAndAnEmptyList) {
    // Listing comes before the choice of mode matters, so both modes must report the same errors.
    for (bool area : {true, false}) {
        FakeService broken;
        broken.list_error = "cannot open display ':99'";
        auto listed = grab_screen(broken, area);
        ASSERT_FALSE(listed);
        EXPECT_EQ(listed.error().message, "cannot list monitors: cannot open display ':99'");
        EXPECT_TRUE(listed.error().causes.empty());

        FakeService empty;
        auto none = grab_screen(empty, area);
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error().message, "no monitors found");
        // An empty list is an error of its own, found before any capture is attempted.
        EXPECT_TRUE(empty.captured.empty());
    }
}

TEST(CaptureErrors, FoldTheServiceMessageAndDropItsCauses) {
    // The nested cause is there to be dropped: the service message is joined to the prefix in one
    // line, and the resulting error carries no causes.
    const Error service{"access denied", {"deeper"}};
    EXPECT_EQ(grab_monitor_error(service).message, "cannot capture monitor: access denied");
    EXPECT_TRUE(grab_monitor_error(service).causes.empty());
    EXPECT_EQ(list_monitors_error(service).message, "cannot list monitors: access denied");
    EXPECT_TRUE(list_monitors_error(service).causes.empty());
}

// Puts the position first for readable test cases, while CapturedImage itself starts with the
// image. The image is moved in, not copied again.
CapturedImage at(int32_t x, int32_t y, RgbaImage image) { return CapturedImage{std::move(image), x, y}; }

TEST(StitchCaptures, EmptyListGivesNothing) {
    auto stitched = stitch_captures({});
    // Two layers are checked here: the call succeeds, and the optional inside the result is empty.
    // Having nothing to stitch is not an error at this level.
    ASSERT_TRUE(stitched);
    EXPECT_FALSE(stitched->has_value());
}

TEST(StitchCaptures, BoxesPastThirtyTwoBitsAreErrorsNotWraps) {
    constexpr int32_t MIN = std::numeric_limits<int32_t>::min();
    constexpr int32_t MAX = std::numeric_limits<int32_t>::max();
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> positions; // each a 2 x 2 image
        const char* message;
    };
    // An edge is position plus size: MAX - 1 + 2 is one past the largest coordinate. In the last
    // case both edges fit, since MAX - 2 + 2 = MAX, but the extent MAX - MIN is 4294967295 on each
    // side, so the failure moves from the coordinates to the image size.
    const Case cases[] = {
        {"right edge past the largest x", {{MAX - 1, 0}}, "cannot stitch monitors: their bounding box reaches past 32-bit coordinates"},
        {"bottom edge past the largest y", {{0, 0}, {0, MAX}}, "cannot stitch monitors: their bounding box reaches past 32-bit coordinates"},
        {"corners of the whole coordinate range", {{MIN, MIN}, {MAX - 2, MAX - 2}},
         "cannot stitch monitors: an image of 4294967295 x 4294967295 pixels is too large"},
    };
    for (const Case& c : cases) {
        std::vector<CapturedImage> captures;
        for (auto [x, y] : c.positions) captures.push_back(at(x, y, solid(2, 2, RED)));
        auto stitched = stitch_captures(std::move(captures));
        ASSERT_FALSE(stitched) << c.name;
        EXPECT_EQ(stitched.error().message, c.message) << c.name;
    }
    // Exactly reaching the largest coordinate still fits.
    auto edge = stitch_captures([] {
        std::vector<CapturedImage> v;
        // The right edge is MAX - 2 + 2 = MAX, the last value allowed, which pins the limit down
        // from the other side.
        v.push_back(at(std::numeric_limits<int32_t>::max() - 2, 0, solid(2, 2, RED)));
        return v;
    }());
    ASSERT_TRUE(edge) << edge.error().message;
}

TEST(StitchCaptures, CanvasTooLargeForMemoryIsAnError) {
    std::ifstream overcommit("/proc/sys/vm/overcommit_memory");
    // If the file cannot be opened, the value stays -1 and the test runs. Only mode 1 rules it
    // out, because the allocation would then not fail as expected.
    int mode = -1;
    overcommit >> mode;
    if (mode == 1) GTEST_SKIP() << "the kernel grants any allocation (overcommit_memory 1)";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer ends the process where the allocation would fail";
#endif
    std::vector<CapturedImage> captures;
    captures.push_back(at(0, 0, solid(1, 1, RED)));
    // The box runs from 0 to 1048576 + 1 on both axes, so two single pixels demand 1048577 x
    // 1048577 pixels of 4 bytes each. The input stays tiny and only the canvas is huge.
    captures.push_back(at(1 << 20, 1 << 20, solid(1, 1, GREEN))); // a 4 TiB canvas
    auto stitched = stitch_captures(std::move(captures));
    ASSERT_FALSE(stitched);
    EXPECT_EQ(stitched.error().message, "cannot stitch monitors: not enough memory for an image of 1048577 x 1048577 pixels");
}

// ---- server pixels to RGBA ----

TEST(PixelFormat, ChannelsFollowMasksAndByteOrder) {
    struct Case {
        const char* name;
        bool msb_first;
        uint64_t red, green, blue;
        std::array<uint8_t, 4> memory; // one pixel as the server stores it
    };
    // Each source holds red 0x11, green 0x22, blue 0x33 and junk 0x99 in the spare byte.
    const Case cases[] = {
        {"BGRX, the usual little-endian TrueColor", false, 0xff0000, 0xff00, 0xff, {0x33, 0x22, 0x11, 0x99}},
        {"XRGB, the same masks from a big-endian server", true, 0xff0000, 0xff00, 0xff, {0x99, 0x11, 0x22, 0x33}},
        {"RGBX, swapped masks", false, 0xff, 0xff00, 0xff0000, {0x11, 0x22, 0x33, 0x99}},
        {"XBGR, swapped masks big-endian", true, 0xff, 0xff00, 0xff0000, {0x99, 0x33, 0x22, 0x11}},
        {"channels in the top byte", false, 0xff000000, 0xff0000, 0xff00, {0x99, 0x33, 0x22, 0x11}},
    };
    for (const Case& c : cases) {
        // The masks apply to the 32-bit pixel value and the byte order decides where each channel
        // lies in memory. Red mask 0xff0000 covers bits 16 to 23, which is byte 2 with the least
        // significant byte first and byte 1 with the most significant first.
        auto layout = pixel_layout(24, 32, c.msb_first, c.red, c.green, c.blue);
        ASSERT_TRUE(layout) << c.name << ": " << layout.error().message;
        uint8_t out[4] = {};
        // The junk byte must not leak into alpha, which has to come out as 0xff.
        convert_to_rgba(c.memory.data(), 4, 1, 1, *layout, out);
        EXPECT_EQ((std::array<uint8_t, 4>{out[0], out[1], out[2], out[3]}), (std::array<uint8_t, 4>{0x11, 0x22, 0x33, 0xff}))
            << c.name;

        // And back, for painting: the spare byte comes out 0.
        const uint8_t rgba[4] = {0x11, 0x22, 0x33, 0x44};
        // Prefilled with 0xee so that a spare byte left unwritten would not pass for the expected
        // 0.
        uint8_t server[4] = {0xee, 0xee, 0xee, 0xee};
        // An alpha of 0 means no black on top, so the colours return unchanged. The source alpha
        // 0x44 must have no influence.
        convert_from_rgba(rgba, 1, *layout, 0, server);
        std::array<uint8_t, 4> expected = c.memory;
        for (uint8_t& byte : expected) {
            // Replacing by value works because 0x99 is used for the spare byte alone and never for
            // a channel.
            if (byte == 0x99) byte = 0;
        }
        EXPECT_EQ((std::array<uint8_t, 4>{server[0], server[1], server[2], server[3]}), expected) << c.name;
    }
}

TEST(PixelFormat, PaintingUnderBlackRoundsToNearest) {
    auto layout = pixel_layout(24, 32, false, 0xff0000, 0xff00, 0xff);
    ASSERT_TRUE(layout);
    std::vector<uint8_t> rgba(256 * 4), server(256 * 4);
    // Red takes every value upwards and green every value downwards, so together with the alpha
    // loop each pairing of a byte value with an alpha is covered.
    for (int c = 0; c < 256; ++c) {
        rgba[c * 4 + 0] = uint8_t(c);
        rgba[c * 4 + 1] = uint8_t(255 - c);
        rgba[c * 4 + 2] = uint8_t(c / 2);
        rgba[c * 4 + 3] = 7;
    }
    // Adding 127 before the integer division rounds to the nearest value. For c = 100 and alpha =
    // 128, 100 * 127 = 12700 is about 49.8 times 255, and (12700 + 127) / 255 gives 50 where plain
    // division would give 49. Alpha 0 returns c and alpha 255 returns 0.
    auto nearest = [](int c, int alpha) { return (c * (255 - alpha) + 127) / 255; };
    for (int alpha = 0; alpha < 256; ++alpha) {
        convert_from_rgba(rgba.data(), 256, *layout, uint8_t(alpha), server.data());
        for (int c = 0; c < 256; ++c) {
            const uint8_t* q = &server[c * 4];
            // Server memory holds blue, green, red and the spare byte under this layout, so the
            // expected values are listed in reverse of the RGBA source. The source alpha of 7 must
            // not show up.
            ASSERT_EQ((std::array<int, 4>{q[0], q[1], q[2], q[3]}),
                      (std::array<int, 4>{nearest(c / 2, alpha), nearest(255 - c, alpha), nearest(c, alpha), 0}))
                << "channel " << c << " under alpha " << alpha;
        }
    }
}

TEST(PixelFormat, UnsupportedFormatsAreNamed) {
    struct Case {
        int depth, bpp;
        uint64_t red, green, blue;
        const char* message;
    };
    // Depth and bits per pixel are judged before the masks: the depth 30 case also has ten-bit
    // masks, yet its message names the depth. The last two cases pass that check and fail on red
    // and green sharing bits, and on a red mask that starts at bit 20 and so straddles two bytes.
    const Case cases[] = {
        {16, 16, 0xf800, 0x7e0, 0x1f, "unsupported pixel format: depth 16 with 16 bits per pixel (24 or 32 with 32 needed)"},
        {24, 24, 0xff0000, 0xff00, 0xff, "unsupported pixel format: depth 24 with 24 bits per pixel (24 or 32 with 32 needed)"},
        {30, 32, 0x3ff00000, 0xffc00, 0x3ff, "unsupported pixel format: depth 30 with 32 bits per pixel (24 or 32 with 32 needed)"},
        {24, 32, 0xff0000, 0xff0000, 0xff, "unsupported pixel format: colour masks red 0xff0000, green 0xff0000, blue 0xff"},
        {24, 32, 0xff00000, 0xff00, 0xff, "unsupported pixel format: colour masks red 0xff00000, green 0xff00, blue 0xff"},
    };
    for (const Case& c : cases) {
        auto layout = pixel_layout(c.depth, c.bpp, false, c.red, c.green, c.blue);
        ASSERT_FALSE(layout) << c.message;
        EXPECT_EQ(layout.error().message, c.message);
    }
}

TEST(PixelFormat, RowsWithPaddingAndWidthsOffTheBlockSize) {
    auto layout = pixel_layout(24, 32, false, 0xff0000, 0xff00, 0xff);
    ASSERT_TRUE(layout);
    // The widths lie just below, at and just above 16, plus a single pixel and 37 = 2 * 16 + 5, so
    // full blocks, leftovers and both together are exercised.
    for (uint32_t width : {1u, 15u, 16u, 17u, 37u}) {
        const uint32_t height = 3;
        // Twelve padding bytes follow each source row, so 37 pixels take 148 + 12 = 160 bytes.
        // They hold 0xee, and a converter that ignored the stride would carry them into the second
        // row.
        const size_t stride = size_t{width} * 4 + 12;
        std::vector<uint8_t> src(stride * height, 0xee);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                uint8_t* p = &src[y * stride + x * 4];
                p[0] = uint8_t(x + y);  // blue
                p[1] = uint8_t(x * 3);  // green
                p[2] = uint8_t(y * 50); // red
                p[3] = 0;
            }
        }
        // The output is packed without row padding. The four extra bytes at the end are a guard
        // that must still hold 0x55 afterwards.
        std::vector<uint8_t> dst(size_t{width} * height * 4 + 4, 0x55);
        convert_to_rgba(src.data(), stride, width, height, *layout, dst.data());
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* q = &dst[(size_t{y} * width + x) * 4];
                ASSERT_EQ((std::array<uint8_t, 4>{q[0], q[1], q[2], q[3]}),
                          (std::array<uint8_t, 4>{uint8_t(y * 50), uint8_t(x * 3), uint8_t(x + y), 255}))
                    << "width " << width << " at " << x << "," << y;
            }
        }
        EXPECT_EQ(dst[dst.size() - 4], 0x55) << "wrote past the image, width " << width;
    }
}

// ---- the X11 service against a private Xvfb ----

int run_program(const std::vector<std::string>& args) {
    // The pointers refer to the strings in args, which outlive the spawn call. The cast only
    // satisfies the parameter type, and the list must end with a null pointer.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Discards the program's normal output, while its error output still reaches the test log.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Searches PATH and returns an error number directly. Passing environ hands the current
    // DISPLAY to the child, so the tools talk to the same server as the test.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // Waits for the child, so its exit status is known on return. Death by a signal gives -1, as
    // does a failed spawn, and callers therefore compare with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The colour the test paints at (x, y) of the root window.
Pixel pattern(int x, int y) { return {uint8_t(x * 7 + y), uint8_t(y * 5), uint8_t((x ^ y) * 3), 255}; }

// Paints `pattern` over the whole root window.
void paint_root() {
    // A null name makes Xlib read DISPLAY, so the server must be running and selected by then.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, 0,
                                 nullptr, width, height, 32, 0);
    ASSERT_NE(image, nullptr);
    // The image is created without data and with a row length of 0, which lets Xlib work out
    // bytes_per_line, so the buffer can be sized only now. It has to come from malloc because
    // XDestroyImage releases it with free.
    image->data = static_cast<char*>(std::malloc(size_t(image->bytes_per_line) * height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Pixel p = pattern(x, y);
            // Packs red, green and blue as 0xRRGGBB, which suits a 24-bit visual with those masks.
            // At (3, 2) the pattern is (23, 10, 3), stored as 0x170a03.
            XPutPixel(image, x, y, (unsigned long)p[0] << 16 | (unsigned long)p[1] << 8 | p[2]);
        }
    }
    Window root = DefaultRootWindow(display);
    GC gc = XCreateGC(display, root, 0, nullptr);
    XPutImage(display, root, gc, image, 0, 0, 0, 0, width, height);
    XFreeGC(display, gc);
    XDestroyImage(image);
    // Returns once the server has handled the requests, so another connection opened afterwards
    // sees the finished painting.
    XSync(display, False);
    XCloseDisplay(display);
}

// The captured image shows `pattern` from virtual-desktop (x0, y0) over (w, h).
void expect_pattern(const CapturedImage& c, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
    for (uint32_t y = y0; y < y0 + h; ++y) {
        for (uint32_t x = x0; x < x0 + w; ++x) {
            // Coordinates are those of the desktop, and the capture's origin is subtracted to find
            // the pixel: x = 400 in a capture that starts at 400 reads column 0. The region must
            // not begin left of or above that origin.
            ASSERT_EQ(pixel_at(c.image, x - c.x, y - c.y), pattern(int(x), int(y))) << "at " << x << "," << y;
        }
    }
}

// Expands to several statements and declares the server in the caller's scope, where it lives
// until the block ends. GTEST_SKIP returns from the enclosing function, so this belongs directly
// in a test body and ends the whole test even from inside a loop.
#define START_XVFB(name, ...)                                             \
    XServer name;                                                         \
    if (!name.start(__VA_ARGS__)) GTEST_SKIP() << "Xvfb cannot be started"; \
    paint_root()

void add_two_monitors() {
    // The geometry reads width/mm x height/mm + x + y. LEFT takes over the output called "screen",
    // which removes the automatic monitor RandR would otherwise report for it, so two monitors
    // remain instead of three.
    ASSERT_EQ(run_program({"xrandr", "--setmonitor", "LEFT", "400/106x480/127+0+0", "screen"}), 0);
    // RIGHT has no output and is shorter: 240 x 200 at x = 400. The area below it, from y = 200
    // down, belongs to no monitor.
    ASSERT_EQ(run_program({"xrandr", "--setmonitor", "RIGHT", "240/63x200/53+400+0", "none"}), 0);
}

TEST(X11Capture, OneScreenGivesItsPixels) {
    // A non-empty name is passed to Xvfb to switch that extension off, so the second round forces
    // the service to copy without shared memory. Each round has its own server.
    for (const char* extension : {"", "MIT-SHM"}) {
        SCOPED_TRACE(*extension ? "without MIT-SHM" : "with MIT-SHM");
        std::vector<std::string> extra;
        if (*extension) extra = {"-extension", extension};
        // Large enough for the shared-memory copy to come in two strips.
        START_XVFB(xvfb, "640x480x24", extra);
        // Declared after the server, hence destroyed before it: the connection closes while the
        // server is still alive.
        auto service = open_screen_capture_service();
        for (bool area : {true, false}) {
            auto grabbed = grab_screen(*service, area);
            ASSERT_TRUE(grabbed) << grabbed.error().message;
            EXPECT_EQ(grabbed->x, 0);
            EXPECT_EQ(grabbed->y, 0);
            ASSERT_EQ(grabbed->image.width, 640u);
            ASSERT_EQ(grabbed->image.height, 480u);
            expect_pattern(*grabbed, 0, 0, 640, 480);
        }
    }
}

TEST(X11Capture, AreaModeJoinsTwoRandrMonitors) {
    START_XVFB(xvfb, "640x480x24");
    add_two_monitors();
    auto service = open_screen_capture_service();
    auto monitors = service->list_monitors();
    ASSERT_TRUE(monitors) << monitors.error().message;
    // Confirms the monitor setup first, so that a wrong setup is not mistaken for a stitching
    // error.
    ASSERT_EQ(monitors->size(), 2u);
    auto grabbed = grab_screen(*service, true);
    ASSERT_TRUE(grabbed) << grabbed.error().message;
    EXPECT_EQ(grabbed->x, 0);
    EXPECT_EQ(grabbed->y, 0);
    ASSERT_EQ(grabbed->image.width, 640u);
    ASSERT_EQ(grabbed->image.height, 480u);
    expect_pattern(*grabbed, 0, 0, 400, 480);
    expect_pattern(*grabbed, 400, 0, 240, 200);
    // Below the right monitor no monitor shows the root window.
    expect_region(grabbed->image, 400, 200, 240, 280, BLACK, "uncovered");
}

TEST(X11Capture, ScreenModeTakesTheMonitorUnderThePointer) {
    START_XVFB(xvfb, "640x480x24");
    add_two_monitors();
    // Pointer position first, then the left edge and size of the monitor expected. The point (500,
    // 300) is inside RIGHT's columns but below its 200 rows, so LEFT at x = 0 is the answer.
    struct Case {
        int px, py;
        int32_t x;
        uint32_t width, height;
    };
    // The last point lies on the screen but on no monitor: the first one is taken.
    for (const Case& c : {Case{500, 100, 400, 240, 200}, Case{10, 470, 0, 400, 480}, Case{500, 300, 0, 400, 480}}) {
        ASSERT_EQ(run_program({"xdotool", "mousemove", std::to_string(c.px), std::to_string(c.py)}), 0);
        auto service = open_screen_capture_service();
        auto grabbed = grab_screen(*service, false);
        ASSERT_TRUE(grabbed) << grabbed.error().message;
        EXPECT_EQ(grabbed->x, c.x) << c.px << "," << c.py;
        EXPECT_EQ(grabbed->y, 0);
        ASSERT_EQ(grabbed->image.width, c.width) << c.px << "," << c.py;
        ASSERT_EQ(grabbed->image.height, c.height) << c.px << "," << c.py;
        expect_pattern(*grabbed, uint32_t(c.x), 0, c.width, c.height);
    }
}

TEST(X11Capture, MonitorPastTheScreenEdgeIsACaptureErrorNotACrash) {
    START_XVFB(xvfb, "320x200x24");
    // A monitor the root window does not hold: the server refuses the copy.
    ASSERT_EQ(run_program({"xrandr", "--setmonitor", "WIDE", "400/106x200/53+0+0", "none"}), 0);
    auto service = open_screen_capture_service();
    // Xlib's default error handler prints the protocol error and exits the process. Receiving an
    // Error here shows that the service intercepts it.
    auto grabbed = grab_screen(*service, true);
    ASSERT_FALSE(grabbed);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The rest of the message is left open.
    EXPECT_EQ(grabbed.error().message.rfind("cannot capture monitor: X error BadMatch", 0), 0u)
        << grabbed.error().message;
}

TEST(X11Capture, ServersItCannotUseAreNamed) {
    struct Case {
        const char* screen;
        std::vector<std::string> extra;
        const char* message;
    };
    // The prefix tells which step failed: without RandR the list cannot be read, while at depth 16
    // listing works and the capture fails.
    const Case cases[] = {
        {"320x200x24", {"-extension", "RANDR"}, "cannot list monitors: the X server has no RandR extension"},
        {"320x200x16", {},
         "cannot capture monitor: unsupported pixel format: depth 16 with 16 bits per pixel (24 or 32 with 32 needed)"},
    };
    for (const Case& c : cases) {
        // Started without the macro because paint_root writes 8-bit channels as 0xRRGGBB, which a
        // 16-bit screen cannot hold. Only the error matters here, so nothing needs painting.
        XServer xvfb;
        if (!xvfb.start(c.screen, c.extra)) GTEST_SKIP() << "Xvfb cannot be started";
        auto service = open_screen_capture_service();
        auto grabbed = grab_screen(*service, true);
        ASSERT_FALSE(grabbed) << c.message;
        EXPECT_EQ(grabbed.error().message, c.message);
    }
}

TEST(X11Capture, ServerGoneMidwayIsAnErrorNotAnExit) {
    START_XVFB(xvfb, "320x200x24");
    auto service = open_screen_capture_service();
    auto monitors = service->list_monitors();
    ASSERT_TRUE(monitors) << monitors.error().message;
    ASSERT_FALSE(monitors->empty());
    // The handle was valid and the connection in use when the server goes away. Xlib's default
    // reaction to a lost connection is to exit, so merely reaching the next checks is part of the
    // test.
    xvfb.stop();
    auto image = service->capture_monitor(monitors->front());
    ASSERT_FALSE(image);
    // Capturing reads the RandR monitors again, so the loss shows up there. Called directly, the
    // service gives its message bare, and the "cannot list monitors" prefix below is added by
    // grab_screen.
    EXPECT_EQ(image.error().message, "cannot read the RandR monitors: the connection to the X server was lost");
    auto grabbed = grab_screen(*service, true);
    ASSERT_FALSE(grabbed);
    EXPECT_EQ(grabbed.error().message,
              "cannot list monitors: cannot read the RandR monitors: the connection to the X server was lost");
    service.reset(); // closing a dead connection must not end the process either
}

TEST(X11Capture, NoServerIsAListError) {
    // A display number nobody serves: no socket and no lock file.
    int number = 4000 + int(getpid() % 20000);
    struct stat st;
    // A number counts as taken if either its socket or its lock file exists. Only the return value
    // of stat matters, so st is scratch space. The search starts from the process id, which
    // spreads test processes running side by side.
    auto taken = [&](int n) {
        return stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) == 0 ||
               stat(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), &st) == 0;
    };
    while (taken(number)) ++number;
    const std::string display = ":" + std::to_string(number);
    setenv("DISPLAY", display.c_str(), 1);
    // Opening the service succeeds even with no server to reach, and the failure is reported by
    // the first listing.
    auto service = open_screen_capture_service();
    auto grabbed = grab_screen(*service, false);
    ASSERT_FALSE(grabbed);
    EXPECT_EQ(grabbed.error().message, "cannot list monitors: cannot open display '" + display + "'");

    // With the variable gone there is no name to quote, so the message has a wording of its own.
    // The change applies to the whole process and is not undone here.
    unsetenv("DISPLAY");
    auto unset = open_screen_capture_service();
    auto without = grab_screen(*unset, true);
    ASSERT_FALSE(without);
    EXPECT_EQ(without.error().message, "cannot list monitors: cannot open display (DISPLAY is not set)");
}

} // namespace
