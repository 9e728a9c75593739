/*
 * Follows the settings from text to Config and back. parse_config gets TOML strings and must give
 * a whole Config or an error; format_config must write text that parse_config reads as the same
 * values. load_config and save_config then work on real files below a temporary XDG_CONFIG_HOME.
 * Comparisons go through same_config, which tells signed zeros and NaNs apart. Tests that might
 * hang, or that change limits or the user of the process, do so in a child, so that the rest of
 * the program is not touched.
 */
#include "config.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>

#include "in_child.hpp"
#include "test_files.hpp"

namespace fs = std::filesystem;

namespace {

// The exact bytes expected for a default Config, down to the colour array with one number a line.
// A change of a default or of the layout must be made here too.
const char* DEFAULT_TEXT =
    "delay = 0\n"
    "color = [\n"
    "    230,\n"
    "    50,\n"
    "    50,\n"
    "]\n"
    "save_dir = \"\"\n"
    "\n"
    "[widths]\n"
    "pen = 3.0\n"
    "line = 3.0\n"
    "arrow = 4.0\n"
    "rect = 3.0\n"
    "ellipse = 3.0\n"
    "marker = 18.0\n"
    "text = 28.0\n"
    "emoji = 56.0\n";

// Stricter than ==, which holds for 0.0 and -0.0 and fails for two NaNs. Here zeros must agree in
// sign, and two NaNs are the same if their sign bits are, so nan and -nan differ.
bool same_float(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

bool same_config(const Config& a, const Config& b) {
    const auto wa = widths_array(a.widths), wb = widths_array(b.widths);
    // Widths are compared as an array, with same_float in place of ==, or a Config holding a NaN
    // would differ from itself.
    for (size_t i = 0; i < 8; ++i) {
        if (!same_float(wa[i], wb[i])) return false;
    }
    return a.delay == b.delay && a.color == b.color && a.save_dir == b.save_dir;
}

using test_files::in_child;
using test_files::read_text;
using test_files::write_text;

// A private XDG_CONFIG_HOME for each test.
class ConfigFile : public ::testing::Test {
protected:
    // Sets the path below root_ but does not make the "config" folder. Tests count on its absence:
    // one checks that saving creates it, another puts a file in its place.
    void SetUp() override {
        ASSERT_FALSE(root_.empty());
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    }
    void TearDown() override {
        // The variable goes back to its earlier value, so later tests do not look for their
        // settings in a folder that is being removed.
        env_.restore();
        test_files::remove_temp_dir(root_);
    }
    fs::path file() const { return root_ / "config" / "lumenkite" / "config.toml"; }
    // Built with the fixture, before SetUp runs, so it holds the value from before the change.
    test_files::SavedEnv env_{"XDG_CONFIG_HOME"};
    const fs::path root_ = test_files::make_temp_dir("lumenkite-config-");
};

// Starts from the defaults, so a case names just the fields in which it differs and the others are
// checked to be untouched.
Config with(std::function<void(Config&)> change) {
    Config c;
    change(c);
    return c;
}

// What parse_config makes of `text`: an error where `expected` is none, else
// that configuration.
void expect_parsed(const std::string& text, const std::optional<Config>& expected) {
    auto parsed = parse_config(text);
    if (!expected) {
        EXPECT_FALSE(parsed.has_value()) << text;
        return;
    }
    // This ASSERT leaves only this function, not the test. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop there as well.
    ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error().message;
    EXPECT_TRUE(same_config(*parsed, *expected)) << text << ": pen " << parsed->widths.pen;
}

} // namespace

// XDG_CONFIG_HOME counts only as an absolute path. A relative, empty or unset one falls back to
// .config in the home folder.
TEST(ConfigPath, FollowsTheXdgConfigFolder) {
    struct Case {
        const char* xdg;
        const char* home;
        std::string expected;
    } cases[] = {
        {"/x/cfg", "/home/u", "/x/cfg/lumenkite/config.toml"},
        {"relative", "/home/u", "/home/u/.config/lumenkite/config.toml"},
        {"", "/home/u", "/home/u/.config/lumenkite/config.toml"},
        {nullptr, "/home/u", "/home/u/.config/lumenkite/config.toml"},
        // No HOME: the password database's home.
        {nullptr, nullptr, std::string(getpwuid(getuid())->pw_dir) + "/.config/lumenkite/config.toml"},
    };
    // Puts both variables back when the test ends, as the loop below sets and unsets them.
    const test_files::SavedEnv env{"HOME", "XDG_CONFIG_HOME"};
    for (const auto& c : cases) {
        if (c.xdg) setenv("XDG_CONFIG_HOME", c.xdg, 1); else unsetenv("XDG_CONFIG_HOME");
        if (c.home) setenv("HOME", c.home, 1); else unsetenv("HOME");
        EXPECT_EQ(config_path(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

// What is tolerated: unknown keys and tables, with keys told apart by case, so "Delay" is just
// another unknown key. Widths may be integers or floats, in a table by name or in an array by
// position, and array elements past the last one used are not looked at, whatever their type. 1e39
// fits a double but not a float and becomes infinity. Integers up to 18446744073709551615 are
// taken for widths, though TOML's own range ends at 9223372036854775807.
TEST(ParseConfig, AcceptsWhatTheFileMayHold) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* text;
        Config expected;
    } cases[] = {
        {"", Config{}},
        {"other = 1\n[other_table]\nx = 'y'\n", Config{}},
        {"Delay = 5\n", Config{}},
        {"delay = 5\n", with([](Config& c) { c.delay = 5; })},
        {"delay = 4294967295\n", with([](Config& c) { c.delay = 4294967295u; })},
        {"delay = 0x10\n", with([](Config& c) { c.delay = 16; })},
        {"color = [1, 2, 3, 4]\n", with([](Config& c) { c.color = {1, 2, 3}; })},
        {"color = [1, 2, 3, 'not looked at']\n", with([](Config& c) { c.color = {1, 2, 3}; })},
        {"[widths]\npen = 7\n", with([](Config& c) { c.widths.pen = 7; })},
        {"[widths]\npen = 7.0\n", with([](Config& c) { c.widths.pen = 7; })},
        {"[widths]\nPen = 7\nother = 'x'\n", Config{}},
        {"widths = { pen = 1, emoji = 2 }\n", with([](Config& c) { c.widths.pen = 1; c.widths.emoji = 2; })},
        {"widths.marker = 9\n", with([](Config& c) { c.widths.marker = 9; })},
        {"widths = [1, 2]\n", with([](Config& c) { c.widths.pen = 1; c.widths.line = 2; })},
        {"widths = [1, 2, 3, 4, 5, 6, 7, 8, 'past the end']\n",
         with([](Config& c) { c.widths = widths_from_array({1, 2, 3, 4, 5, 6, 7, 8}); })},
        {"[widths]\npen = inf\nline = -inf\n", with([](Config& c) { c.widths.pen = inf; c.widths.line = -inf; })},
        {"[widths]\npen = nan\nline = -nan\n", with([](Config& c) { c.widths.pen = nan; c.widths.line = -nan; })},
        {"[widths]\npen = 1e39\nline = -1e39\n", with([](Config& c) { c.widths.pen = inf; c.widths.line = -inf; })},
        {"[widths]\npen = 0.1\n", with([](Config& c) { c.widths.pen = 0.1f; })},
        {"[widths]\npen = -9223372036854775808\n", with([](Config& c) { c.widths.pen = -9223372036854775808.0f; })},
        {"[widths]\npen = 18446744073709551615\n", with([](Config& c) { c.widths.pen = 18446744073709551615.0f; })},
        {"widths = [1, 18_446_744_073_709_551_615, 0xFFFFFFFFFFFFFFFF]\n",
         with([](Config& c) { c.widths.pen = 1; c.widths.line = 18446744073709551615.0f; c.widths.arrow = 18446744073709551615.0f; })},
        {"big = 18446744073709551615\n", Config{}},
        {"save_dir = 'C:\\Shots'\n", with([](Config& c) { c.save_dir = "C:\\Shots"; })},
        {"save_dir = \"D:/Shots\"\n", with([](Config& c) { c.save_dir = "D:/Shots"; })},
        {"save_dir = \"\"\"\nline\"\"\"\n", with([](Config& c) { c.save_dir = "line"; })},
        {"save_dir = '''\nraw\\'''\n", with([](Config& c) { c.save_dir = "raw\\"; })},
        {"\xEF\xBB\xBF" "delay = 2\n", with([](Config& c) { c.delay = 2; })},
    };
    for (const auto& c : cases) ASSERT_NO_FATAL_FAILURE(expect_parsed(c.text, c.expected));
}

// One bad value costs the whole file: in "delay = 5.0" followed by a good colour, the colour is
// not used either. The limits lie right behind accepted values: 256 for a colour, 4294967296 for
// the delay, 18446744073709551616 and -9223372036854775809 for a width. 1e400 is too large even
// for a double, unlike 1e39, which is read as infinity.
TEST(ParseConfig, RejectsTheWholeFileForAnyBadValue) {
    const char* cases[] = {
        "delay = -1\n",
        "delay = 4294967296\n",
        "delay = 5.0\ncolor = [1, 2, 3]\n",
        "delay = \"5\"\n",
        "color = [1, 2]\n",
        "color = [1, 2, 256]\n",
        "color = [1, 2, -1]\n",
        "color = [1, 2, 3.0]\n",
        "color = \"red\"\n",
        "widths = 5\n",
        "[widths]\npen = \"3\"\n",
        "[widths]\npen = 1e400\n",
        "[widths]\npen = 18446744073709551616\n",
        "[widths]\npen = -9223372036854775809\n",
        "widths = [1, true]\n",
        "save_dir = 5\n",
        "delay = 1\ndelay = 2\n",
        "[widths]\npen = 1\n[widths]\nline = 2\n",
        "delay = \n",
        "save_dir = \"\xFF\"\n",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(parse_config(text).has_value()) << text;
    }
}

// toml++ counts columns in code points: text outside ASCII earlier on the
// line must not move what the reader finds.
TEST(ParseConfig, ValuesAfterTextOutsideAsciiOnTheSameLine) {
    // As a float this is 2^64. Close below 2^64 floats lie 2^40 apart, so the integer rounds up.
    constexpr float big = 18446744073709551615.0f;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // 24 letters of two bytes each: 24 columns but 48 bytes. The case with 24 plain letters has
    // its number in the same column, at a byte offset 24 lower.
    std::string many_e;
    for (int k = 0; k < 24; ++k) many_e += "\xC3\xA9";
    // Cases come largely in pairs that differ just in the bytes a key or string takes. In {
    // "\xC3\xA9" = 0, pen = ... } the number stands in the same column as after "e", but one byte
    // further on. Taking the column for a byte offset would look at the wrong place and miss the
    // big integer or the sign of -nan.
    struct Case {
        std::string text;
        std::optional<Config> expected; // none: an error
    } cases[] = {
        {"widths = { \"e\" = 0, pen = 18446744073709551615 }\n", with([](Config& c) { c.widths.pen = big; })},
        {"widths = { \"\xC3\xA9\" = 0, pen = 18446744073709551615 }\n", with([](Config& c) { c.widths.pen = big; })},
        {"widths = { \"e\" = 0, pen = 18446744073709551616 }\n", std::nullopt},
        {"widths = { \"\xC3\xA9\" = 0, pen = 18446744073709551616 }\n", std::nullopt},
        {"delay = 5\nnote = { a = \"" + std::string(24, 'e') + "\", b = 18446744073709551615 }\n",
         with([](Config& c) { c.delay = 5; })},
        {"delay = 5\nnote = { a = \"" + many_e + "\", b = 18446744073709551615 }\n",
         with([](Config& c) { c.delay = 5; })},
        {"widths = { \"ee\" = 0, pen = -nan }\n", with([](Config& c) { c.widths.pen = -nan; })},
        {"widths = { \"\xC3\xA9\xC3\xA9\" = 0, pen = -nan }\n", with([](Config& c) { c.widths.pen = -nan; })},
        {"widths = { \"\xF0\x9F\x98\x80\" = 0, pen = -nan, line = nan }\n",
         with([](Config& c) { c.widths.pen = -nan; c.widths.line = nan; })},
        {"widths = [\"\xE2\x82\xAC\", 1]\n", std::nullopt},
        {"# \xC3\xA9\xC3\xA9\nwidths = [18446744073709551615, -nan, +18446744073709551614]\n",
         with([](Config& c) { c.widths.pen = big; c.widths.line = -nan; c.widths.arrow = 18446744073709551614.0f; })},
        {"\xEF\xBB\xBFwidths = [0, 18446744073709551615]\n", with([](Config& c) { c.widths.pen = 0; c.widths.line = big; })},
        {"save_dir = \"\xC3\xA9\" # \xC3\xA9\n[widths]\nmarker = 0x8000000000000000 # \xC3\xA9\n",
         with([](Config& c) { c.save_dir = "\xC3\xA9"; c.widths.marker = 9223372036854775808.0f; })},
    };
    for (const auto& c : cases) ASSERT_NO_FATAL_FAILURE(expect_parsed(c.text, c.expected));
}

// Big integers are found where a value stands, and nowhere else.
TEST(ParseConfig, BigIntegersOnlyWhereAValueStands) {
    constexpr float big = 18446744073709551615.0f;
    // The same digits are plain text inside a string, a comment, a key or a table header, and
    // there they must change nothing. As a value they must still follow TOML's rules: single
    // underscores between digits are fine, while a doubled or trailing one, a leading zero, or a
    // sign before 0x is an error. The octal case is a 1 and 21 sevens, 1 + 21 * 3 = 64 bits all
    // set, so 18446744073709551615. Reading such a number does not make it fit: delay and color
    // still refuse it.
    struct Case {
        const char* text;
        std::optional<Config> expected;
    } cases[] = {
        {"save_dir = \"18446744073709551615\"\n", with([](Config& c) { c.save_dir = "18446744073709551615"; })},
        {"save_dir = '''\n18446744073709551615'''\n", with([](Config& c) { c.save_dir = "18446744073709551615"; })},
        {"# pen = 18446744073709551615\n", Config{}},
        {"18446744073709551615 = 1\n0 = 2\n", Config{}},
        {"[18446744073709551615]\nx = 1\n", Config{}},
        {"[widths]\n18446744073709551615 = 1\npen = 18446744073709551615\n",
         with([](Config& c) { c.widths.pen = big; })},
        {"widths = [[18446744073709551615], 1]\n", std::nullopt},
        {"widths = [\n  1, # a comment\n  18446744073709551615,\n]\n", with([](Config& c) { c.widths.pen = 1; c.widths.line = big; })},
        {"widths = [{ x = 18446744073709551615 }, 18446744073709551615]\n", std::nullopt},
        {"widths = [1_8446744073709551615]\n", with([](Config& c) { c.widths.pen = big; })},
        {"widths = [1__8446744073709551615]\n", std::nullopt},
        {"widths = [18446744073709551615_]\n", std::nullopt},
        {"widths = [018446744073709551615]\n", std::nullopt},
        {"widths = [-18446744073709551615]\n", std::nullopt},
        {"widths = [+0x8000000000000000]\n", std::nullopt},
        {"widths = [0xffff_ffff_ffff_ffff, 0o1777777777777777777777, 0b"
         "1000000000000000000000000000000000000000000000000000000000000000]\n",
         with([](Config& c) { c.widths.pen = big; c.widths.line = big; c.widths.arrow = 9223372036854775808.0f; })},
        {"widths = [18446744073709551615.5]\n", with([](Config& c) { c.widths.pen = 18446744073709551615.5f; })},
        {"delay = 18446744073709551615\n", std::nullopt},
        {"color = [18446744073709551615, 0, 0]\n", std::nullopt},
        {"save_dir = 18446744073709551615\n", std::nullopt},
    };
    for (const auto& c : cases) ASSERT_NO_FATAL_FAILURE(expect_parsed(c.text, c.expected));
}

// Many integers past the signed range are all read, in one pass (the
// benchmark config_parse_bench measures the time).
TEST(ParseConfig, ManyBigIntegersAreAllRead) {
    std::string text = "widths = [";
    // Counts down from 2^64 - 1, so the numbers differ while their floats do not: 4000 is far less
    // than half the float spacing of 2^40. That is why the widths below all compare equal.
    for (int k = 0; k < 4000; ++k) text += std::to_string(18446744073709551615ull - static_cast<unsigned>(k)) + ", ";
    text += "]\nother = [";
    // A second long array under an unknown key: its values are not used, but they have to be read
    // for the file to parse.
    for (int k = 0; k < 4000; ++k) text += "18446744073709551615, ";
    text += "]\n";
    auto parsed = parse_config(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    for (float w : widths_array(parsed->widths)) EXPECT_EQ(w, 18446744073709551615.0f);
}

// Inputs on which toml++ 3.3.0 fails an assertion or reaches undefined
// behaviour read as errors, like any other text that is no TOML.
TEST(ParseConfig, InputsThatTripTheTomlReaderAreErrors) {
    // Unfinished brackets, text outside ASCII right after a value, and characters that only look
    // like blanks, such as the no-break space \xC2\xA0 or a byte order mark in the middle of a
    // line. Returning at all is part of the test, since a failed assertion would end the whole
    // test program.
    const char* cases[] = {
        "[\n",
        "[[\n",
        "[ =\n",
        "[[ #\n",
        "x = 1979-05-27T-05-27T07:32:00(\n",
        "widths = { pen = +18446true7w;d\"\xC3\xA9\" = 0 }\n",
        "x = [1\"\xC3\xA9\"]\n",
        "x = \"a\"\xC3\xA9\n",
        "\xCB\xA2",
        "delay = 1 \xCB\xA2\n",
        "delay\xC2\xA0= 1\n",
        "delay = \xEF\xBB\xBF" "1\n",
        "save_dir = \"\"\"\\\xC3\xA9\"\"\"\n",
        "save_dir = \"\"\"a\\ \xC3\xA9\"\"\"\n",
        "save_dir = \"\"\"a\\\t\\\n\t\xC3\xA9\"\"\"\n",
        "save_dir = \"\"\"a\\\v\n\xC3\xA9\"\"\"\n",
    };
    for (const char* text : cases) EXPECT_FALSE(parse_config(text).has_value()) << text;
}

// A line-ending backslash trims the line break and the space after it, also
// when text outside ASCII follows.
TEST(ParseConfig, LineEndingBackslashesBeforeTextOutsideAscii) {
    // In the first case the space before the backslash stays, while the line break and the three
    // spaces after it go, which leaves "a " and the word. Blank lines and tabs are trimmed in the
    // same way. The last two cases share the same string: the integer behind it is an error as a
    // delay and fine as a width, which shows that it was found and judged by its place.
    struct Case {
        const char* text;
        const char* save_dir; // none: an error
    } cases[] = {
        {"save_dir = \"\"\"a \\\n   \xC3\xA9t\xC3\xA9\"\"\"\n", "a \xC3\xA9t\xC3\xA9"},
        {"save_dir = \"\"\"a\\  \r\n\n\t \xCB\xA2\"\"\"\n", "a\xCB\xA2"},
        {"save_dir = \"\"\"\\\n\\\n  x\\\n\"\"\"\n", "x"},
        {"save_dir = \"\"\"\n\\\n\xD0\x96\"\"\"\ndelay = 18446744073709551615\n", nullptr},
        {"save_dir = \"\"\"\n\\\n\xD0\x96\"\"\"\nwidths = [18446744073709551615]\n", "\xD0\x96"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_config(c.text);
        if (!c.save_dir) {
            EXPECT_FALSE(parsed.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().message;
        EXPECT_EQ(parsed->save_dir, c.save_dir);
    }
    // Values after the trimmed stretch are found where toml++ sees them.
    for (const char* text : {"save_dir = \"\"\"\n\\\n\xD0\x96\"\"\"\nwidths = [18446744073709551615]\n",
                             "widths = { s = \"\"\"\xD0\x96\\\n\n  \xD0\x96\"\"\", pen = 18446744073709551615 }\n"}) {
        // In the second text the big integer stands on the line where the string ends, so both the
        // trimmed line breaks and the two-byte letters come before it.
        auto widths = parse_config(text);
        ASSERT_TRUE(widths.has_value()) << text << ": " << widths.error().message;
        EXPECT_EQ(widths->widths.pen, 18446744073709551615.0f) << text;
    }
}

TEST(FormatConfig, DefaultsAreWrittenExactly) { EXPECT_EQ(format_config(Config{}), DEFAULT_TEXT); }

// Writes the fewest digits that still read back as the same float, without an exponent. 1e30f is
// really 1000000015047466219876688855040, but a 1 with 30 zeros is enough to find it again. Whole
// numbers get ".0", which keeps them floats in TOML, and a NaN loses its sign.
TEST(FormatConfig, WidthsUseTheShortestPlainDigits) {
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {3.0f, "3.0"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {0.1f, "0.1"},
        {-2.5f, "-2.5"},
        {123.456f, "123.456"},
        {16777216.0f, "16777216.0"},
        {1e30f, "1000000000000000000000000000000.0"},
        {1e-7f, "0.0000001"},
        {3.4028235e38f, "340282350000000000000000000000000000000.0"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
        {-std::numeric_limits<float>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_width(c.value), c.text) << c.text;
}

// Plain double quotes are used if nothing needs escaping. A backslash asks for single quotes,
// where it stands for itself; quotes or line breaks in the text lead to the tripled forms, and
// escapes come in where no raw form can hold the text. After a tripled opening quote TOML drops
// one line break, so multi-line values start on a line of their own. A text that ends in a quote
// gives four in a row: the first belongs to the value, the other three close it.
TEST(FormatConfig, SaveDirTakesTheFirstStringFormThatFits) {
    struct Case {
        const char* dir;
        const char* line;
    } cases[] = {
        {"D:/Shots", "save_dir = \"D:/Shots\""},
        {"C:\\Shots", "save_dir = 'C:\\Shots'"},
        {"tab\there", "save_dir = \"tab\there\""},
        {"it's \"x\"", "save_dir = \"\"\"it's \"x\"\"\"\""},
        {"a\\b'c", "save_dir = '''a\\b'c'''"},
        {"two\nlines", "save_dir = \"\"\"\ntwo\nlines\"\"\""},
        {"back\\slash\nand 'q'", "save_dir = '''\nback\\slash\nand 'q''''"},
        {"cr\rhere", "save_dir = \"cr\\rhere\""},
        {"\\ ''' \"\"\"", "save_dir = \"\\\\ ''' \\\"\\\"\\\"\""},
        {"bell\x07\nnext", "save_dir = \"\"\"\nbell\\u0007\nnext\"\"\""},
        {"del\x7F", "save_dir = \"del\\u007F\""},
        {"Bilder/Übersicht", "save_dir = \"Bilder/Übersicht\""},
    };
    for (const auto& c : cases) {
        Config config;
        config.save_dir = c.dir;
        const std::string text = format_config(config);
        const size_t begin = text.find("save_dir = ");
        // The value may run over several lines, so its end is found by the blank line before
        // [widths] and not by the next line break.
        const size_t end = text.find("\n\n[widths]");
        EXPECT_EQ(text.substr(begin, end - begin), c.line);
    }
}

TEST(FormatConfig, EverythingWrittenReadsBackTheSame) {
    const float inf = std::numeric_limits<float>::infinity();
    // The widths take in a negative zero, both infinities, the largest float, and 1e-38, which is
    // below the smallest normal float.
    std::vector<Config> configs = {
        Config{},
        with([](Config& c) { c.delay = 4294967295u; c.color = {0, 255, 7}; }),
        with([&](Config& c) { c.widths = widths_from_array({-0.0f, 0.1f, inf, -inf, 1e-38f, 3.4028235e38f, 1e30f, 7.25f}); }),
    };
    for (const char* dir : {"it's \"x\"", "a\\b'c", "two\nlines", "back\\slash\nand 'q'", "cr\rhere", "\\ ''' \"\"\"",
                            "bell\x07\nnext", "del\x7F", "ends with \"", "ends with \"\"", "ends with '", "ends ''",
                            "\"\"", "\n", "\nlead", " spaced "}) {
        // The names are picked for the edges of the string forms: quotes at the end, which touch
        // the closing ones, and a leading line break, which is lost on reading unless one more is
        // written before it.
        configs.push_back(with([&](Config& c) { c.save_dir = dir; }));
    }
    for (const auto& config : configs) {
        auto back = parse_config(format_config(config));
        ASSERT_TRUE(back.has_value()) << format_config(config) << back.error().message;
        EXPECT_TRUE(same_config(*back, config)) << format_config(config);
    }
    // A NaN comes back without its sign.
    auto nan = parse_config(format_config(with([](Config& c) { c.widths.pen = -std::numeric_limits<float>::quiet_NaN(); })));
    ASSERT_TRUE(nan.has_value());
    // same_config would fail here, since it compares the sign of NaNs too.
    EXPECT_TRUE(std::isnan(nan->widths.pen));
}

TEST_F(ConfigFile, MissingOrBrokenFilesGiveTheDefaults) {
    // No file has been written at this point, and a missing one is no error.
    EXPECT_TRUE(same_config(load_config(), Config{}));
    // The delay is a float and so invalid. The valid colour must not come through either.
    write_text(file(), "delay = 5.0\ncolor = [1, 2, 3]\n");
    EXPECT_TRUE(same_config(load_config(), Config{}));
    write_text(file(), "delay = 7\n");
    EXPECT_EQ(load_config().delay, 7u);
    EXPECT_EQ(read_text(file()), "delay = 7\n"); // reading never rewrites
}

// Read in a child with a deadline, so that a reader that blocks or grows
// without bound fails the test instead of hanging or taking the machine.
TEST_F(ConfigFile, OnlyRegularFilesOfAtMostOneMebibyteAreRead) {
    const std::string valid = "delay = 7\n";
    // Builds a valid file of exactly `size` bytes by filling up with a comment. For 1 MiB these
    // are 11 bytes up to the "#", 1048564 times "x" and the line break, together 1048576. The size
    // must be at least 12, or the subtraction wraps round.
    auto padded = [&](size_t size) {
        std::string text = valid + "#";
        text += std::string(size - text.size() - 1, 'x');
        return text + "\n";
    };
    // A delay of 7 means that the file was read, 0 that it was refused and the defaults came back.
    // The oversized files hold a valid delay at their start, so reading just the first part of
    // them would be noticed. Opening a fifo without a writer can block, and /dev/zero has no end.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        uint32_t delay;
    } cases[] = {
        {"fifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, 0},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, 0},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, 0},
        {"2 MiB", [&](const fs::path& p) { write_text(p, padded(2 << 20)); }, 0},
        {"1 MiB and a byte", [&](const fs::path& p) { write_text(p, padded((1 << 20) + 1)); }, 0},
        {"1 MiB", [&](const fs::path& p) { write_text(p, padded(1 << 20)); }, 7},
        {"link to a file", [&](const fs::path& p) {
             write_text(root_ / "real.toml", valid);
             fs::create_symlink(root_ / "real.toml", p);
         }, 7},
    };
    for (const auto& c : cases) {
        std::error_code ec;
        // Removes the entry of the case before. For a link this is the link itself and not what it
        // points to, so /dev/zero and real.toml are left alone.
        fs::remove_all(file(), ec);
        fs::create_directories(file().parent_path());
        c.make(file());
        const uint32_t want = c.delay;
        const int status = in_child([want] {
            // If reading blocks, SIGALRM ends the child after 10 seconds, and it does not get to
            // return 0.
            alarm(10);
            return same_config(load_config(), with([&](Config& d) { d.delay = want; })) ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << c.name;
    }
}

TEST_F(ConfigFile, SaveCreatesTheFolderAndWritesTheExactText) {
    // Makes sure that the save below really has to create the folder.
    ASSERT_FALSE(fs::exists(file().parent_path()));
    auto saved = save_config(Config{});
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    EXPECT_EQ(read_text(file()), DEFAULT_TEXT);

    Config changed;
    changed.delay = 3;
    changed.save_dir = "/tmp/shots";
    // This save meets an existing file and must replace all of it.
    ASSERT_TRUE(save_config(changed).has_value());
    EXPECT_TRUE(same_config(load_config(), changed));
    // Only config.toml is left in the folder: no temporary files.
    size_t entries = 0;
    // The loop variable is there only to count the entries.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(file().parent_path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST_F(ConfigFile, SaveThroughALinkReplacesTheLinkedFile) {
    const fs::path real = root_ / "elsewhere" / "real.toml";
    write_text(real, "delay = 1\n");
    fs::create_directories(file().parent_path());
    fs::create_symlink(real, file());
    ASSERT_TRUE(save_config(with([](Config& c) { c.delay = 9; })).has_value());
    // Moving a new file onto the path itself would have put a regular file in place of the link
    // and left real.toml with its old text.
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(load_config().delay, 9u);
}

TEST_F(ConfigFile, AFolderThatCannotBeMadeIsASystemError) {
    // A regular file stands where a folder is needed, so creating the path fails with ENOTDIR,
    // number 20 on Linux.
    write_text(root_ / "config", "a file where the folder should be");
    auto saved = save_config(Config{});
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message, "Not a directory (os error 20)");
}

TEST_F(ConfigFile, AFailedWriteLeavesThePreviousFileIntact) {
    write_text(file(), "delay = 4\n");
    // A disk that fills up: writes past 8 bytes fail with EFBIG.
    const int status = in_child([] {
        // By default SIGXFSZ ends the process. Ignored, it lets the write return an error, which
        // save_config can then report.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{8, 8};
        // The limit holds for the whole process, which is why this runs in a child. The text to
        // save is far longer than 8 bytes, so writing it must fail.
        setrlimit(RLIMIT_FSIZE, &limit);
        auto saved = save_config(Config{});
        // Different results tell the failures apart: 10 for a save that reported success, 11 for a
        // wrong message.
        if (saved.has_value()) return 10;
        return saved.error().message == "File too large (os error 27)" ? 0 : 11;
    });
    EXPECT_EQ(status, 0);
    // The old text is still complete, so the new one cannot have been written straight over it.
    EXPECT_EQ(read_text(file()), "delay = 4\n");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(file().parent_path())) ++entries;
    // A temporary file must be cleaned up after a failure too, not just after a successful save.
    EXPECT_EQ(entries, 1u);
}

TEST_F(ConfigFile, AReadOnlyFolderLeavesThePreviousFileIntact) {
    write_text(file(), "delay = 4\n");
    // Read and search permission for everyone and write permission for no one: the file can still
    // be opened, but nothing can be created or renamed in the folder.
    fs::permissions(file().parent_path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // Root ignores folder permissions, so the save runs as an ordinary user.
    const int status = in_child([] {
        // The group has to change first, because after setuid the process may no longer change it.
        // The step cannot be taken back, so it is done in the child. 12 means that dropping root
        // failed and the save was not tried.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 12;
        auto saved = save_config(Config{});
        if (saved.has_value()) return 10;
        return saved.error().message == "Permission denied (os error 13)" ? 0 : 11;
    });
    EXPECT_EQ(status, 0);
    // Read in the parent, which still runs as the original user.
    EXPECT_EQ(read_text(file()), "delay = 4\n");
}
