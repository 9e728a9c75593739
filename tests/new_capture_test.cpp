/*
 * Starts real child processes and checks, from the window commands that a headless window records,
 * when the window is minimised and when it comes back. Success means exactly Minimise, Restore,
 * Focus, in that order. The tests run frames while they wait, since the child is watched alongside
 * the window.
 */
#include "editor/mod/new_capture.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/gui/headless.hpp"

namespace {

const WindowCommand MINIMISE{WindowCommandKind::Minimise};
const WindowCommand RESTORE{WindowCommandKind::Restore};
const WindowCommand FOCUS{WindowCommandKind::Focus};

// Waits until the watcher has brought the window back.
bool wait_for_restore(HeadlessGui& gui) {
    // Up to 500 rounds with 10 ms of sleep each, so a window that never returns fails the test
    // after about five seconds instead of hanging it.
    for (int i = 0; i < 500; ++i) {
        gui.frame([](Gui&) {});
        const auto& commands = gui.commands();
        // The commands pile up over the frames, so three means that Restore and Focus have
        // followed Minimise.
        if (commands.size() >= 3) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST(NewCapture, ChildArgumentsCarryTheModeTheDelayAndTheSettle) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(new_capture_args("screen", 0), (Args{"capture", "--mode", "screen", "--delay", "0", "--settle", "700"}));
    EXPECT_EQ(new_capture_args("area", 10), (Args{"capture", "--mode", "area", "--delay", "10", "--settle", "700"}));
}

TEST(NewCapture, AChildThatFailsBeforeGrabbingBringsTheWindowBack) {
    // This changes the whole test process: DISPLAY stays unset for tests that run later in it.
    unsetenv("DISPLAY");
    HeadlessGui gui;
    ASSERT_TRUE(start_capture_child(LUMENKITE_BIN, new_capture_args("screen", 0), gui.gui()).has_value());
    ASSERT_TRUE(wait_for_restore(gui));
    EXPECT_EQ(gui.commands(), (std::vector<WindowCommand>{MINIMISE, RESTORE, FOCUS}));
    // Without a repaint request an idle window would have no frame in which to carry out the
    // restore.
    EXPECT_GE(gui.repaint_requests(), 1u);
}

TEST(NewCapture, TheWindowComesBackAtTheLineWhileTheChildGoesOn) {
    HeadlessGui gui;
    const auto started = std::chrono::steady_clock::now();
    // The shell prints its line at once and lives three seconds more. A return within two seconds
    // therefore comes from the line, not from the child's end.
    ASSERT_TRUE(start_capture_child("/bin/sh", {"-c", "echo grabbed; sleep 3"}, gui.gui()).has_value());
    ASSERT_TRUE(wait_for_restore(gui));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(gui.commands(), (std::vector<WindowCommand>{MINIMISE, RESTORE, FOCUS}));
}

// The start reports the system's error directly, and not even Minimise may have been sent.
TEST(NewCapture, AProgramThatCannotStartLeavesTheWindowAlone) {
    HeadlessGui gui;
    auto started = start_capture_child("/nonexistent/lumenkite", new_capture_args("area", 0), gui.gui());
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().message, "No such file or directory (os error 2)");
    gui.frame([](Gui&) {});
    EXPECT_TRUE(gui.commands().empty());
}
