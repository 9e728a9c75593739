/*
 * Pins down the exact text of failure reports and system errors, down to spaces and line ends.
 */
#include "report.hpp"

#include <gtest/gtest.h>

// A lone cause is indented without a number, while two or more are numbered from 0. Further lines
// of a cause are indented to start under its text.
TEST(FailureReport, LaysOutCausesByTheirCount) {
    struct Case {
        Error error;
        const char* text;
    } cases[] = {
        {{"no monitors found", {}}, "Error: no monitors found\n"},
        {{"cannot write", {"No space left on device (os error 28)"}},
         "Error: cannot write\n\nCaused by:\n    No space left on device (os error 28)\n"},
        {{"outer", {"first", "second", "third"}},
         "Error: outer\n\nCaused by:\n    0: first\n    1: second\n    2: third\n"},
        {{"outer", {"two\nlines"}}, "Error: outer\n\nCaused by:\n    two\n    lines\n"},
        {{"outer", {"a", "b\nc"}}, "Error: outer\n\nCaused by:\n    0: a\n    1: b\n       c\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_failure_report(c.error), c.text);
}

TEST(FailureReport, ElevenCausesKeepTheNumbersRightAligned) {
    Error error{"outer", {}};
    for (int i = 0; i < 11; ++i) error.causes.push_back("c" + std::to_string(i));
    const std::string text = format_failure_report(error);
    // Eleven causes reach the first two-digit number, 10. It takes one space less in front than 9,
    // so the colons stay in one column.
    EXPECT_NE(text.find("\n    9: c9\n   10: c10\n"), std::string::npos) << text;
}

TEST(SystemError, IsTheSystemTextAndTheCode) {
    EXPECT_EQ(system_error(2).message, "No such file or directory (os error 2)");
    EXPECT_EQ(system_error(13).message, "Permission denied (os error 13)");
}
