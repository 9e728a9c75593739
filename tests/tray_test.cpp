#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "icon/icon.hpp"
#include "platform/process.hpp"
#include "platform/tray_icon/delay.hpp"
#include "platform/tray_icon/tray_state.hpp"
#include "platform/tray_icon/workers.hpp"

namespace {

using Args = std::vector<std::string>;

// A delay of 0 reads Off, other values are plain decimals followed by " s". 4 is not a menu choice
// and still gets its text. 4294967295 is the largest uint32_t and would print as -1 if it went
// through a signed 32-bit int.
TEST(TrayTexts, DelayLabelAndTooltip) {
    struct Case {
        uint32_t delay;
        const char* label;
        const char* tooltip;
    } cases[] = {
        {0, "Off", "Lumenkite \u2014 delay: Off"},
        {3, "3 s", "Lumenkite \u2014 delay: 3 s"},
        {4, "4 s", "Lumenkite \u2014 delay: 4 s"},
        {10, "10 s", "Lumenkite \u2014 delay: 10 s"},
        {4294967295u, "4294967295 s", "Lumenkite \u2014 delay: 4294967295 s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(delay_label(c.delay), c.label);
        EXPECT_EQ(tray_tooltip(c.delay), c.tooltip);
    }
}

// The mark depends on whether the item's choice equals the delay in force: {0, 3} gives an
// unchecked Off item, {7, 7} a checked one. Off is an ordinary choice with the value 0.
TEST(TrayTexts, DelayItemChecksOnlyItsOwnValue) {
    struct Case {
        uint32_t choice, start;
        const char* text;
        bool checked;
    } cases[] = {
        {0, 0, "Delay: Off", true}, {0, 3, "Delay: Off", false}, {3, 3, "Delay: 3 s", true},
        {10, 4, "Delay: 10 s", false}, {7, 7, "Delay: 7 s", true},
    };
    for (const Case& c : cases) {
        MenuItem item = delay_menu_item(c.choice, c.start);
        EXPECT_EQ(item.kind, MenuItemKind::Check);
        EXPECT_EQ(item.text, c.text);
        EXPECT_EQ(item.checked, c.checked) << c.choice << " with " << c.start;
        EXPECT_TRUE(item.enabled);
    }
}

// The lists leave out the program name. A delay of 0 is still written out as "--delay", "0" and
// does not drop the option, and 45 shows that a delay need not be a menu choice.
TEST(Workers, ArgumentLists) {
    EXPECT_EQ(capture_worker_args(0, "area"), (Args{"capture", "--mode", "area", "--delay", "0"}));
    EXPECT_EQ(capture_worker_args(10, "screen"), (Args{"capture", "--mode", "screen", "--delay", "10"}));
    EXPECT_EQ(capture_worker_args(45, "area"), (Args{"capture", "--mode", "area", "--delay", "45"}));
    EXPECT_EQ(settings_worker_args(), (Args{"settings"}));
}

// 2 and 13 are ENOENT and EACCES on Linux. Arguments are quoted one by one, so the borders between
// them stay visible, and the line brings its own newline.
TEST(Workers, FailureLine) {
    EXPECT_EQ(worker_start_failure_line(capture_worker_args(3, "area"), system_error(2)),
              "lumenkite: cannot start worker [\"capture\", \"--mode\", \"area\", \"--delay\", \"3\"]: "
              "No such file or directory (os error 2)\n");
    EXPECT_EQ(worker_start_failure_line(settings_worker_args(), system_error(13)),
              "lumenkite: cannot start worker [\"settings\"]: Permission denied (os error 13)\n");
}

TEST(Process, MissingProgramFailsWithTheSystemText) {
    // A program that cannot be executed must come back as an error in the parent, not as a child
    // that starts and then exits.
    auto child = start_process("/nonexistent/lumenkite", {"settings"}, ChildOutput::Inherit);
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().message, "No such file or directory (os error 2)");
}

TEST(Process, PipedOutputReachesTheReader) {
    // After the script, "sh" becomes $0 and "a b;c" becomes $1. The space and the semicolon come
    // back unchanged only if the arguments are passed as a list; joined into one command line,
    // they would be split by the shell.
    auto child = start_process("/bin/sh", {"-c", "printf 'grabbed\\n'; printf '%s' \"$1\"", "sh", "a b;c"},
                               ChildOutput::Pipe);
    ASSERT_TRUE(child) << child.error().message;
    ASSERT_GE(child->stdout_fd, 0);
    // Output may arrive in pieces, so it is gathered until read returns 0. That happens once the
    // last write end of the pipe is closed, so a write end left open in this process would make
    // the loop hang.
    std::string out;
    char buffer[64];
    ssize_t n;
    while ((n = read(child->stdout_fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    EXPECT_EQ(out, "grabbed\na b;c");
    // Copied before reaping, so the waitpid check does not depend on what reap_child leaves in the
    // struct.
    pid_t pid = child->pid;
    reap_child(*child);
    // Reaped: no such child any more.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
}

TEST(Process, OwnExecutablePath) {
    auto path = current_executable_path();
    ASSERT_TRUE(path);
    // Compares the part after the last slash, so renaming the test binary breaks this check.
    // Without a slash, npos + 1 wraps to 0 and the whole path is compared.
    EXPECT_EQ(path->substr(path->rfind('/') + 1), "tray_test");
}

// A shown icon that records what the handler did to it.
struct FakeIconLog {
    // Ids and marks in the order of the set_checked calls; setting the same id twice adds two
    // entries.
    std::vector<std::pair<std::string, bool>> marks;
    std::vector<std::string> tooltips;
    // Counts later image changes; the picture given at creation is kept in built and not counted
    // here.
    int images = 0;
    // Set by the icon's destructor, so the log has to live outside the icon to be readable
    // afterwards.
    bool removed = false;
    TrayIconAttributes built;
};

// Keeps a reference to the log and writes to it even while being destroyed, so the log must
// outlive the icon. Changing the image or the tooltip reports success, so these tests do not cover
// a failing update.
class FakeIcon : public NotificationIcon {
public:
    explicit FakeIcon(FakeIconLog& log) : log_(log) {}
    ~FakeIcon() override { log_.removed = true; }
    Result<void> set_image(TrayIconImage image) override {
        // 32 x 32 pixels of 4 bytes make 4096, so a picture rendered at another size is noticed
        // here.
        EXPECT_EQ(image.rgba.size(), 32u * 32 * 4);
        ++log_.images;
        return {};
    }
    Result<void> set_tooltip(std::string tooltip) override {
        log_.tooltips.push_back(tooltip);
        return {};
    }
    void set_checked(const std::string& id, bool checked) override { log_.marks.emplace_back(id, checked); }

private:
    FakeIconLog& log_;
};

// The callbacks capture this and the icon refers to log, so a Harness must not move and must
// outlive the states built from it. In the fixture it is a member while the states are locals of
// the test body, which are destroyed first.
struct Harness {
    FakeIconLog log;
    std::vector<Args> spawned;
    bool refuse_icon = false;

    TrayServices services() {
        return TrayServices{
            [this](TrayIconAttributes attributes) -> Result<std::unique_ptr<NotificationIcon>> {
                // Refuses before log.built is written; the loop is expected to carry this text
                // into its own message.
                if (refuse_icon) return fail("no bus, no display");
                log.built = std::move(attributes);
                return std::unique_ptr<NotificationIcon>(new FakeIcon(log));
            },
            [this](uint32_t delay, const std::string& mode) { spawned.push_back(capture_worker_args(delay, mode)); },
            [this] { spawned.push_back(settings_worker_args()); }};
    }
};

// The flow starts as "exit with 99", which no test expects as a result. A handler that leaves it
// alone is therefore caught: exit reads false only if the handler cleared it, and the code reads 0
// only if it was written.
ControlFlow send(TrayLoopState& state, TrayLoopEvent event) {
    ControlFlow flow{true, 99};
    handle_tray_loop_event(state, std::move(event), flow);
    return flow;
}

// A click carries just the item's id, which the handler has to match against the items kept in the
// state.
TrayUserEvent click(const MenuItem& item) { return MenuClick{item.id}; }

TrayUserEvent icon_click(IconEventKind kind, MouseButton button, ButtonState state) {
    IconEvent event;
    event.kind = kind;
    event.button = button;
    event.state = state;
    return event;
}

class TrayLoopTest : public ::testing::Test {
protected:
    // Gives back a state whose icon already exists. EXPECT is used because ASSERT returns without
    // a value and so needs a void function. The state is moved out and takes the icon along.
    TrayLoopState started(uint32_t delay) {
        auto state = build_tray_loop_state(delay, harness.services());
        EXPECT_TRUE(state) << state.error().message;
        ControlFlow flow = send(*state, LoopStarted{});
        EXPECT_FALSE(flow.exit);
        return std::move(*state);
    }
    Harness harness;
};

TEST_F(TrayLoopTest, MenuHoldsTheItemsInOrder) {
    auto state = build_tray_loop_state(3, harness.services());
    ASSERT_TRUE(state);
    ASSERT_TRUE(state->tray_menu);
    std::vector<std::string> texts;
    for (const MenuItem& item : state->tray_menu->items)
        texts.push_back(item.kind == MenuItemKind::Separator ? "-" : item.text);
    EXPECT_EQ(texts, (Args{"Screenshot area", "Screenshot full screen", "-", "Delay: Off", "Delay: 3 s", "Delay: 5 s",
                           "Delay: 7 s", "Delay: 10 s", "-", "Settings\u2026", "Quit"}));
    // Clicks are matched by id, so the menu's entries must share their ids with the items in the
    // state. Two screenshot items and a separator come first, which puts the five delay items at
    // positions 3 to 7.
    const auto& items = state->tray_menu->items;
    EXPECT_EQ(items[0].id, state->area_item.id);
    EXPECT_EQ(items[1].id, state->screen_item.id);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(items[3 + i].id, state->delay_items[i].id);
    EXPECT_EQ(items[9].id, state->settings_item.id);
    EXPECT_EQ(items[10].id, state->quit_item.id);
}

TEST_F(TrayLoopTest, StartingDelayPicksCheckBadgeAndTooltip) {
    struct Case {
        uint32_t delay;
        int checked; // index into DELAY_CHOICES, -1 for none
        const char* tooltip;
    } cases[] = {
        {0, 0, "Lumenkite \u2014 delay: Off"},
        {3, 1, "Lumenkite \u2014 delay: 3 s"},
        {4, -1, "Lumenkite \u2014 delay: 4 s"},
        {10, 4, "Lumenkite \u2014 delay: 10 s"},
    };
    for (const Case& c : cases) {
        auto state = build_tray_loop_state(c.delay, harness.services());
        ASSERT_TRUE(state);
        for (int i = 0; i < 5; ++i) {
            // With c.checked at -1 no i matches, so a delay of 4 must leave all five items
            // unchecked.
            EXPECT_EQ(state->tray_menu->items[3 + static_cast<size_t>(i)].checked, i == c.checked)
                << "delay " << c.delay << ", item " << i;
        }
        EXPECT_EQ(state->current_delay, c.delay);
        EXPECT_EQ(state->tooltip, c.tooltip);
        EXPECT_EQ(state->icon_image->rgba, render_icon(32, c.delay));
    }
}

TEST_F(TrayLoopTest, StartBuildsTheIconOnceWithMenuTooltipAndImage) {
    TrayLoopState state = started(4);
    ASSERT_TRUE(state.notification_icon);
    // Creating the icon uses up the menu and the image, and their absence is what tells a later
    // start event that the work is done.
    EXPECT_FALSE(state.tray_menu);
    EXPECT_FALSE(state.icon_image);
    EXPECT_FALSE(harness.log.built.menu_on_left_click);
    EXPECT_EQ(harness.log.built.tooltip, "Lumenkite \u2014 delay: 4 s");
    EXPECT_EQ(harness.log.built.image.rgba, render_icon(32, 4));
    // No menu item stands for 4 seconds, so nothing may be checked.
    for (const MenuItem& item : harness.log.built.menu.items) EXPECT_FALSE(item.checked) << item.text;
    // A second start event finds nothing left to build.
    harness.log.built = {};
    send(state, LoopStarted{});
    // built was emptied just before, so a tooltip here would mean that the creation callback ran
    // again.
    EXPECT_TRUE(harness.log.built.tooltip.empty());
    EXPECT_TRUE(state.notification_icon);
}

TEST_F(TrayLoopTest, IconThatCannotBeCreatedEndsWithStatusZero) {
    harness.refuse_icon = true;
    auto state = build_tray_loop_state(0, harness.services());
    ASSERT_TRUE(state);
    // The message is written while the event is handled, so capturing has to begin before send.
    testing::internal::CaptureStderr();
    ControlFlow flow = send(*state, LoopStarted{});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "lumenkite: cannot create tray icon: no bus, no display\n");
    EXPECT_TRUE(flow.exit);
    EXPECT_EQ(flow.exit_code, 0);
}

TEST_F(TrayLoopTest, MenuItemsStartWorkersWithTheCurrentDelay) {
    TrayLoopState state = started(45);
    EXPECT_FALSE(send(state, click(state.area_item)).exit);
    send(state, click(state.screen_item));
    send(state, click(state.settings_item));
    // An unknown id must be ignored; the list below still has three entries.
    send(state, MenuClick{"no such item"});
    EXPECT_EQ(harness.spawned, (std::vector<Args>{capture_worker_args(45, "area"), capture_worker_args(45, "screen"),
                                                  settings_worker_args()}));
}

TEST_F(TrayLoopTest, DelayItemMovesTheCheckBadgeAndTooltip) {
    TrayLoopState state = started(3);
    send(state, click(state.delay_items[4]));
    EXPECT_EQ(state.current_delay, 10u);
    std::vector<std::pair<std::string, bool>> marks;
    // All five items are expected to be set once, in menu order, with true for index 4 alone. This
    // clears the old mark on 3 s as well.
    for (size_t i = 0; i < 5; ++i) marks.emplace_back(state.delay_items[i].id, i == 4);
    EXPECT_EQ(harness.log.marks, marks);
    EXPECT_EQ(harness.log.images, 1);
    EXPECT_EQ(harness.log.tooltips, (Args{"Lumenkite \u2014 delay: 10 s"}));
    send(state, click(state.area_item));
    EXPECT_EQ(harness.spawned.back(), capture_worker_args(10, "area"));
}

TEST_F(TrayLoopTest, DelayItemBeforeTheIconOnlyChangesTheDelay) {
    auto state = build_tray_loop_state(0, harness.services());
    ASSERT_TRUE(state);
    // No LoopStarted was sent, so there is no icon to update; index 2 is the 5 s choice, which
    // must be stored all the same.
    send(*state, click(state->delay_items[2]));
    EXPECT_EQ(state->current_delay, 5u);
    EXPECT_TRUE(harness.log.marks.empty());
}

TEST_F(TrayLoopTest, OnlyALeftButtonReleaseCaptures) {
    TrayLoopState state = started(7);
    struct Case {
        IconEventKind kind;
        MouseButton button;
        ButtonState state;
        bool captures;
    } cases[] = {
        {IconEventKind::Click, MouseButton::Left, ButtonState::Up, true},
        {IconEventKind::Click, MouseButton::Left, ButtonState::Down, false},
        {IconEventKind::Click, MouseButton::Right, ButtonState::Up, false},
        {IconEventKind::Click, MouseButton::Middle, ButtonState::Up, false},
        {IconEventKind::DoubleClick, MouseButton::Left, ButtonState::Up, false},
        {IconEventKind::Enter, MouseButton::Left, ButtonState::Up, false},
        {IconEventKind::Move, MouseButton::Left, ButtonState::Up, false},
        {IconEventKind::Leave, MouseButton::Left, ButtonState::Up, false},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so the size counts the workers of this one event.
        harness.spawned.clear();
        EXPECT_FALSE(send(state, icon_click(c.kind, c.button, c.state)).exit);
        EXPECT_EQ(harness.spawned.size(), c.captures ? 1u : 0u) << static_cast<int>(c.kind);
    }
    // The last case starts nothing, so the list is empty here and the next click's entry stands
    // alone in it.
    EXPECT_EQ(harness.spawned, (std::vector<Args>{}));
    send(state, icon_click(IconEventKind::Click, MouseButton::Left, ButtonState::Up));
    EXPECT_EQ(harness.spawned, (std::vector<Args>{capture_worker_args(7, "area")}));
}

TEST_F(TrayLoopTest, QuitRemovesTheIconAndExitsWithZero) {
    TrayLoopState state = started(0);
    ControlFlow flow = send(state, click(state.quit_item));
    // The state is still alive here, so the flag proves that the event itself destroyed the icon.
    EXPECT_TRUE(harness.log.removed);
    EXPECT_FALSE(state.notification_icon);
    EXPECT_TRUE(flow.exit);
    EXPECT_EQ(flow.exit_code, 0);
    EXPECT_TRUE(harness.spawned.empty());
}

TEST(TrayIcon, ImageMustFillItsSize) {
    EXPECT_TRUE(make_icon_image(std::vector<uint8_t>(32 * 32 * 4), 32, 32));
    // 10 bytes instead of 32 * 32 * 4 = 4096; both numbers must appear in the message.
    auto short_image = make_icon_image(std::vector<uint8_t>(10), 32, 32);
    ASSERT_FALSE(short_image);
    EXPECT_EQ(tray_icon_error(short_image.error().message).message,
              "bad tray icon: 32 \u00d7 32 pixels need 4096 bytes of RGBA, got 10");
}

} // namespace
