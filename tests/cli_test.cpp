// The command line through the real executable: exit status and standard error.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "options.hpp"

// POSIX leaves this declaration to the program. run() copies the test's own environment from it.
extern char** environ;

namespace {

// The status is an exit code from 0 to 255, or -1 for a child ended by a signal, so a crash cannot
// pass for the exit status 1 that the tests expect.
struct ProcessRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads up to end of file and closes fd. End of file comes once no process holds a write end of
// the pipe, so the caller must close its own copy first.
std::string drain(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
}

// Runs the executable without a display, so that nothing can open a window.
ProcessRun run(const std::vector<std::string>& args) {
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    // argv_s and env_s own the text; argv and envp hold bare pointers into it. Both string vectors
    // must be complete before the pointers are taken, since growing them would move the strings.
    std::vector<std::string> argv_s{LUMENKITE_BIN};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // rfind(x, 0) matches at position 0 alone, so it means "starts with". "DISPLAY=" therefore
        // does not catch WAYLAND_DISPLAY, which needs its own test.
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0)
            env_s.push_back(entry);
    }
    // An address that leads nowhere, rather than none: with the variable unset, a D-Bus library
    // may look for the session bus in its default place.
    env_s.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus");
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // With these copies left open, the reads in drain() would wait for ever, even after the child
    // is gone.
    close(out[1]);
    close(err[1]);
    ProcessRun r;
    r.out = drain(out[0]);
    r.err = drain(err[0]);
    int status = 0;
    // Reaped after both pipes are read to the end. Waiting first could block for ever on a child
    // that is itself stuck writing to a full pipe.
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Starts with the quote that closes the command name, so a case is written as "...'nope" +
// USAGE_TAIL.
const std::string USAGE_TAIL = "' (use: tray | capture --mode area|screen --delay N | settings | icon OUT.png [SIZE])\n";
const std::string INVALID = "Error: invalid digit found in string\n";
const std::string EMPTY = "Error: cannot parse integer from empty string\n";
const std::string TOO_LARGE = "Error: number too large to fit in target type\n";

} // namespace

// The cases also fix which error wins. The mode is judged before the numbers, and the delay before
// the settle time. A number is read from the left up to its first fault: 99999999999999999999x
// overflows before the x is reached, 1x99999999999999999999 stops at the x. An option takes the
// next word whatever it is, so "--delay --mode" tries to read "--mode" as a number. A delay of
// 18446744073709551 s plus 300 ms is 18446744073709551300 ms, which fits 64 bits without a sign
// but not with one.
TEST(CommandLine, FailuresReportTheirExactMessage) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"nope"}, "Error: unknown command 'nope" + USAGE_TAIL},
        {{""}, "Error: unknown command '" + USAGE_TAIL},
        {{"Capture"}, "Error: unknown command 'Capture" + USAGE_TAIL},
        {{"tray "}, "Error: unknown command 'tray " + USAGE_TAIL},
        {{"capture", "--mode", "Screen", "--delay", "x"}, "Error: unknown --mode 'Screen' (area|screen)\n"},
        {{"capture", "--mode", ""}, "Error: unknown --mode '' (area|screen)\n"},
        {{"capture", "--delay", "-5"}, INVALID},
        {{"capture", "--delay", "5s"}, INVALID},
        {{"capture", "--delay", "+"}, INVALID},
        {{"capture", "--delay", "-"}, INVALID},
        {{"capture", "--delay", " 5"}, INVALID},
        {{"capture", "--delay", "++5"}, INVALID},
        {{"capture", "--delay", ""}, EMPTY},
        {{"capture", "--delay", "18446744073709551616"}, TOO_LARGE},
        {{"capture", "--delay", "99999999999999999999x"}, TOO_LARGE},
        {{"capture", "--delay", "1x99999999999999999999"}, INVALID},
        {{"capture", "--delay", "--mode", "screen"}, INVALID},
        {{"capture", "--delay", "x", "--settle", ""}, INVALID},
        {{"capture", "--settle", "x"}, INVALID},
        {{"capture", "--delay", "2", "--delay", "x", "--settle", "18446744073709551616"}, TOO_LARGE},
        {{"capture", "--delay", "18446744073709551"},
         "Error: capture wait too long: 18446744073709551 s plus 300 ms does not fit in a 64-bit count of milliseconds\n"},
        {{"icon"}, "Error: usage: lumenkite icon OUT.png [SIZE]\n"},
        {{"icon", "out.png", "15"}, "Error: SIZE must be between 16 and 1024\n"},
        {{"icon", "out.png", "1025"}, "Error: SIZE must be between 16 and 1024\n"},
        {{"icon", "out.png", "0"}, "Error: SIZE must be between 16 and 1024\n"},
        {{"icon", "out.png", "4294967296"}, TOO_LARGE},
        {{"icon", "out.png", "-64"}, INVALID},
        {{"icon", "out.png", ""}, EMPTY},
    };
    for (const auto& c : cases) {
        const ProcessRun r = run(c.args);
        std::string shown;
        // Brackets make an empty argument or a trailing space visible in the failure text, as in
        // "[tray ]".
        for (const auto& a : c.args) shown += "[" + a + "] ";
        EXPECT_EQ(r.status, 1) << shown;
        EXPECT_EQ(r.err, c.err) << shown;
        EXPECT_EQ(r.out, "") << shown;
    }
}

// A settle time of 0 takes away the default wait of 300 ms. The text after the prefix depends on
// the system, so it is left open.
TEST(CommandLine, CaptureWithoutADisplayFailsBeforeWritingAnything) {
    const ProcessRun r = run({"capture", "--settle", "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Error: cannot list monitors: ", 0), 0u) << r.err;
}

// An option that comes last, with no value after it, counts as absent and gives the default. Words
// that are no option are skipped over.
TEST(CaptureOptions, LookupTakesTheFirstOccurrenceAndDefaults) {
    struct Case {
        std::vector<std::string> args;
        bool area;
        uint64_t delay;
        uint64_t settle;
    } cases[] = {
        {{}, true, 0, 300},
        {{"--mode"}, true, 0, 300},
        {{"--delay"}, true, 0, 300},
        {{"--settle"}, true, 0, 300},
        {{"--mode", "screen", "--mode", "area"}, false, 0, 300},
        {{"--delay", "2", "--delay", "9"}, true, 2, 300},
        {{"--delay", "+5"}, true, 5, 300},
        {{"--delay", "0005", "--settle", "0"}, true, 5, 0},
        {{"junk", "--settle", "700", "more", "--mode", "screen"}, false, 0, 700},
        {{"--delay", "18446744073709551615"}, true, 18446744073709551615u, 300},
    };
    for (const auto& c : cases) {
        auto parsed = parse_capture_options(c.args);
        ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
        EXPECT_EQ(parsed->area, c.area);
        EXPECT_EQ(parsed->delay, c.delay);
        EXPECT_EQ(parsed->settle, c.settle);
    }
}

// The largest wait is 9223372036854775 * 1000 + 807 = 9223372036854775807, the top of int64_t; one
// more millisecond must be refused. The cases with 18446744073709551615 would turn negative if the
// sum were allowed to wrap round.
TEST(CaptureOptions, WaitIsDelayInMillisecondsPlusSettle) {
    struct Case {
        uint64_t delay, settle;
        bool fits;
        int64_t ms;
    } cases[] = {
        {0, 0, true, 0},
        {3, 300, true, 3300},
        {9223372036854775, 807, true, 9223372036854775807},
        {9223372036854775, 808, false, 0},
        {9223372036854776, 0, false, 0},
        {0, 18446744073709551615u, false, 0},
        {18446744073709551615u, 0, false, 0},
    };
    for (const auto& c : cases) {
        auto wait = capture_wait_ms(CaptureOptions{true, c.delay, c.settle});
        EXPECT_EQ(wait.has_value(), c.fits) << c.delay << " " << c.settle;
        if (c.fits && wait.has_value()) {
            EXPECT_EQ(*wait, c.ms);
        }
    }
}

// The bit count sets the upper limit: 4294967296 is one too many for 32 bits. Leading zeros do not
// mean octal, so "0064" is 64.
TEST(NumberRule, ThirtyTwoAndSixtyFourBitLimits) {
    struct Case {
        const char* text;
        unsigned bits;
        const char* error; // nullptr: parses to value
        uint64_t value;
    } cases[] = {
        {"4294967295", 32, nullptr, 4294967295u},
        {"4294967296", 32, "number too large to fit in target type", 0},
        {"0064", 32, nullptr, 64},
        {"+0", 64, nullptr, 0},
        {"18446744073709551615", 64, nullptr, 18446744073709551615u},
        {"18446744073709551616", 64, "number too large to fit in target type", 0},
        {"1_000", 64, "invalid digit found in string", 0},
        {"0x10", 64, "invalid digit found in string", 0},
    };
    for (const auto& c : cases) {
        auto parsed = parse_unsigned(c.text, c.bits);
        if (c.error) {
            ASSERT_FALSE(parsed.has_value()) << c.text;
            EXPECT_EQ(parsed.error().message, c.error) << c.text;
        } else {
            ASSERT_TRUE(parsed.has_value()) << c.text;
            EXPECT_EQ(*parsed, c.value);
        }
    }
}
