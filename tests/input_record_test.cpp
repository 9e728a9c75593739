// The shell's input record: what a frame sees of the window's events.
#include <gtest/gtest.h>

#include <optional>

#include "platform/gui/input_record.hpp"

// A press at (0, 0) by the server's account takes that position even if the last motion event said
// otherwise, and a motion event goes in ahead of the button event. From (100, 100) that makes
// three pending events: the motion pushed here, the added one and the press. Where nothing is
// added there are two.
TEST(InputRecord, ButtonOnTheWindowOriginTakesTheLostMotion) {
    struct Case {
        const char* name;
        ImVec2 last_motion, server;
        ImVec2 origin;
        size_t events;
    } cases[] = {
        {"motion onto (0, 0) lost", {100, 100}, {0, 0}, {0, 0}, 3},
        {"one pixel right of it", {1, 0}, {1, 0}, {1, 0}, 2},
        {"already there", {0, 0}, {0, 0}, {0, 0}, 2},
        // Elsewhere the motion events count, not a later server position.
        {"server ahead elsewhere", {100, 100}, {140, 90}, {100, 100}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputRecord record;
        push_event(record, motion_event(c.last_motion, 1.0));
        // The button event carries the last known motion position; the third argument is where the
        // server puts the pointer.
        ImVec2 at = push_button_event(record, button_event(0, true, {}, c.last_motion, 1.1), c.server);
        EXPECT_EQ(at.x, c.origin.x);
        EXPECT_EQ(at.y, c.origin.y);
        EXPECT_EQ(record.pending.size(), c.events);
        take_frame_events(record, 1.2);
        // The frame must see one position in both places: where the press began and where the
        // pointer is now.
        ASSERT_TRUE(record.press);
        EXPECT_EQ(record.press->origin.x, c.origin.x);
        EXPECT_EQ(record.press->origin.y, c.origin.y);
        ASSERT_TRUE(record.pointer);
        EXPECT_EQ(record.pointer->x, c.origin.x);
        EXPECT_EQ(record.pointer->y, c.origin.y);
    }
}

// The release says (3, 2), the server says (0, 0), and the pointer must end at (0, 0). Each step
// is taken as a frame of its own, so that the press and the motion are already known when the
// release comes.
TEST(InputRecord, ReleaseOnTheWindowOriginEndsTheDragThere) {
    InputRecord record;
    push_event(record, motion_event({500, 400}, 1.0));
    push_button_event(record, button_event(0, true, {}, {500, 400}, 1.0), {500, 400});
    take_frame_events(record, 1.0);
    push_event(record, motion_event({3, 2}, 1.1));
    take_frame_events(record, 1.1);
    push_button_event(record, button_event(0, false, {}, {3, 2}, 1.2), {0, 0});
    take_frame_events(record, 1.2);
    ASSERT_TRUE(record.pointer);
    EXPECT_EQ(record.pointer->x, 0);
    EXPECT_EQ(record.pointer->y, 0);
    ASSERT_TRUE(record.press);
    EXPECT_TRUE(record.press->released);
    // In the frame of the release the press is still there, marked as both released and dragging.
    EXPECT_TRUE(record.press->dragging);
}
