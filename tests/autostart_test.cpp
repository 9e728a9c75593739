/*
 * Checks that autostart is switched by a desktop entry under the configuration folder: what is
 * written, how an entry already there is read, and which errors come back. AutostartTest works in
 * a temporary home, and turn_on passes in a chosen executable path where set_autostart takes the
 * running program's. The Exec value carries several layers of escaping, so it is read back twice,
 * by the strict decoder unescape_exec and by GLib in glib_program, and both must give the original
 * path. The last tests cover where the entry lives and the escaping by itself.
 */
#include "platform/autostart.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config.hpp"
#include "platform/process.hpp"
#include "test_files.hpp"

#include <glib.h>

namespace fs = std::filesystem;

namespace {

using test_files::read_text;
using test_files::write_text;

// The whole file expected for an Exec value that is already quoted and escaped.
std::string entry_for(const std::string& exec_value) {
    return "[Desktop Entry]\nType=Application\nName=Lumenkite\nExec=" + exec_value + "\n";
}

// The Exec value read back: string escapes, then the quoting, then %%.
std::optional<std::string> unescape_exec(const std::string& value) {
    std::string unescaped;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            unescaped += value[i];
            continue;
        }
        // A backslash at the very end escapes nothing, so the value is malformed.
        if (++i == value.size()) return std::nullopt;
        switch (value[i]) {
        case '\\': unescaped += '\\'; break;
        case 'n': unescaped += '\n'; break;
        case 't': unescaped += '\t'; break;
        case 'r': unescaped += '\r'; break;
        case 's': unescaped += ' '; break;
        default: return std::nullopt;
        }
    }
    // The size test matters for a lone quote, which would otherwise count as both the opening and
    // the closing one.
    if (unescaped.size() < 2 || unescaped.front() != '"' || unescaped.back() != '"') return std::nullopt;
    std::string unquoted;
    for (size_t i = 1; i + 1 < unescaped.size(); ++i) {
        char c = unescaped[i];
        if (c == '"' || c == '`' || c == '$') return std::nullopt; // must have been escaped
        if (c == '\\') {
            // The last character is the closing quote; a backslash right before it would escape
            // that quote and leave the string open.
            if (++i + 1 >= unescaped.size()) return std::nullopt;
            c = unescaped[i];
            if (c != '"' && c != '`' && c != '$' && c != '\\') return std::nullopt;
        }
        unquoted += c;
    }
    std::string out;
    for (size_t i = 0; i < unquoted.size(); ++i) {
        if (unquoted[i] == '%') {
            // A single % would start a field code for the launcher, so a literal one is accepted
            // only as a pair.
            if (i + 1 == unquoted.size() || unquoted[i + 1] != '%') return std::nullopt;
            ++i;
        }
        out += unquoted[i];
    }
    return out;
}

// The same through GLib: the key file's string, %% as the launcher expands
// it, then the shell quoting. The program alone, or nothing.
std::optional<std::string> glib_program(const std::string& entry_text) {
    GKeyFile* file = g_key_file_new();
    std::optional<std::string> program;
    if (g_key_file_load_from_data(file, entry_text.data(), entry_text.size(), G_KEY_FILE_NONE, nullptr)) {
        // Undoes the string escapes; null when the key is missing or its value cannot be read,
        // which the loop and the test below allow for.
        gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
        std::string expanded;
        for (const char* c = exec; c != nullptr && *c != '\0'; ++c) {
            // Skips the first of a pair, so "100%%" becomes "100%"; a single % is copied as it
            // stands.
            if (c[0] == '%' && c[1] == '%') ++c;
            expanded += *c;
        }
        gint argc = 0;
        gchar** argv = nullptr;
        // Requiring one argument shows that spaces in the path did not split it into several
        // words.
        if (exec != nullptr && g_shell_parse_argv(expanded.c_str(), &argc, &argv, nullptr) && argc == 1) {
            program = argv[0];
        }
        // When parsing failed argv is still null, which g_strfreev accepts.
        g_strfreev(argv);
        g_free(exec);
    }
    g_key_file_free(file);
    return program;
}

// The raw Exec value, still escaped, or an empty string when there is none. The search begins with
// a line feed, so an Exec on the very first line is not found.
std::string exec_line(const std::string& entry) {
    const size_t at = entry.find("\nExec=");
    if (at == std::string::npos) return {};
    // 6 is the length of "\nExec=".
    const size_t start = at + 6;
    return entry.substr(start, entry.find('\n', start) - start);
}

class AutostartTest : public ::testing::Test {
protected:
    // An empty root would make the paths below point outside the temporary home, so the test stops
    // before it touches a file.
    void SetUp() override { ASSERT_FALSE(root_.empty()); }

    fs::path folder() const { return home_.config() / "autostart"; }
    fs::path entry() const { return folder() / "lumenkite.desktop"; }

    // Turns autostart on as if the program ran from `executable`; the path need not exist.
    static Result<void> turn_on(const std::string& executable) {
        return set_autostart_with(true, [&] { return Result<std::string>(executable); });
    }

    test_files::TempHome home_{"autostart_test_"};
    // Declared after home_, because members are initialised in the order of declaration and this
    // one reads home_.
    const fs::path root_ = home_.root();
};

} // namespace

// Turning off succeeds with no entry to remove, and the folder exists afterwards.
TEST_F(AutostartTest, MissingIsOffAndTurningOffLeavesOnlyTheEmptyFolder) {
    EXPECT_FALSE(autostart_enabled());
    ASSERT_TRUE(set_autostart(false));
    EXPECT_TRUE(fs::is_directory(folder()));
    EXPECT_TRUE(fs::is_empty(folder()));
    EXPECT_FALSE(autostart_enabled());
    // Off again: still no error.
    EXPECT_TRUE(set_autostart(false));
}

TEST_F(AutostartTest, OnWritesTheRunningExecutableAndReadsOn) {
    const std::string self = current_executable_path().value();
    ASSERT_TRUE(set_autostart(true));
    const std::string first = read_text(entry());
    EXPECT_EQ(first, entry_for("\"" + self + "\""));
    EXPECT_TRUE(autostart_enabled());
    // Turning on twice must give the same bytes, so nothing is appended or escaped a second time.
    ASSERT_TRUE(set_autostart(true));
    EXPECT_EQ(read_text(entry()), first);

    ASSERT_TRUE(set_autostart(false));
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_FALSE(autostart_enabled());
}

// In the file the $ has two backslashes before it: quoting turns $ into \$, then the string escape
// doubles that backslash.
TEST_F(AutostartTest, TheExactText) {
    ASSERT_TRUE(turn_on("/opt/a b/$x"));
    EXPECT_EQ(read_text(entry()), "[Desktop Entry]\nType=Application\nName=Lumenkite\nExec=\"/opt/a b/\\\\$x\"\n");
}

// The paths hold the characters that some layer treats specially, alone and mixed, with a
// backslash at the very end as the case that could swallow the closing quote.
TEST_F(AutostartTest, EveryPathReadsBackFromItsExecLine) {
    const std::vector<std::string> paths = {
        "/usr/bin/lumenkite", "/opt/a b/lumenkite", "/opt/say \"hi\"/lumenkite", "/opt/back`tick`/lumenkite",
        "/opt/$HOME/lumenkite", "/opt/back\\slash/lumenkite", "/opt/100%/lumenkite", "/opt/%%f/lumenkite",
        "/opt/tab\there/lumenkite", "/opt/line\nfeed/lumenkite", "/opt/cr\rhere/lumenkite",
        "/opt/\xc3\xa9t\xc3\xa9 \"$`\\%\t\n/lumenkite", "/opt/end\\",
    };
    for (const std::string& path : paths) {
        ASSERT_TRUE(turn_on(path)) << path;
        // A raw line feed from a path would break the entry into more lines, and the rest of the
        // path could then be read as a key of its own.
        const std::string text = read_text(entry());
        // One entry of four lines, whatever the path holds.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << path;
        EXPECT_EQ(unescape_exec(exec_line(text)), path) << exec_line(text);
        EXPECT_EQ(glib_program(text), path) << exec_line(text);
        EXPECT_TRUE(autostart_enabled()) << path;
    }
}

// The three paths are a byte that never occurs in UTF-8, a first byte without its continuation,
// and an encoded surrogate. The error is the system's EILSEQ text.
TEST_F(AutostartTest, APathThatIsNotUtf8WritesNothing) {
    for (const std::string path : {"/opt/\xff/lumenkite", "/opt/\xc3/lumenkite", "/opt/\xed\xa0\x80/lumenkite"}) {
        auto result = turn_on(path);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "Invalid or incomplete multibyte or wide character (os error 84)");
        EXPECT_FALSE(fs::exists(entry()));
    }
    // Over an entry that is there, it stays as it was.
    write_text(entry(), "[Desktop Entry]\nExec=old\n");
    // The conversion has to fail before the file is opened for writing, or the old entry would be
    // lost.
    EXPECT_FALSE(turn_on("/opt/\xff"));
    EXPECT_EQ(read_text(entry()), "[Desktop Entry]\nExec=old\n");
}

// An entry that exists counts as on unless it says otherwise, even when it is empty or no key file
// at all. Hidden switches it off with "true" or "1", and X-GNOME-Autostart-enabled with "false" or
// "0"; other spellings such as "True", "yes" or "no" do not. Keys count only within the [Desktop
// Entry] group, which may appear twice, and the last of two equal keys wins.
TEST_F(AutostartTest, WhatSwitchesAnEntryOff) {
    struct Case {
        const char* text;
        bool on;
    } cases[] = {
        {"", true},
        {"[Desktop Entry]\nType=Application\nExec=/usr/bin/other-program\n", true},
        {"not a key file at all\n", true},
        {"[Desktop Entry]\nHidden=true\n", false},
        {"[Desktop Entry]\nHidden=1\n", false},
        {"[Desktop Entry]\nHidden = true \n", false},
        {"[Desktop Entry]\r\nHidden=true\r\n", false},
        {"  [Desktop Entry]\n  Hidden=true", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Desktop Entry]\nHidden=0\n", true},
        {"[Desktop Entry]\nHidden=True\n", true},
        {"[Desktop Entry]\nHidden=yes\n", true},
        {"[Desktop Entry]\n#Hidden=true\n", true},
        {"[Desktop Entry]\nHidden[de]=true\n", true},
        {"[Desktop Entry]\nHidden=true\nHidden=false\n", true},
        {"[Desktop Entry]\nHidden=false\nHidden=true\n", false},
        {"[Other]\nHidden=true\n", true},
        {"Hidden=true\n[Desktop Entry]\n", true},
        {"[Desktop Entry]\nName=x\n[Other]\nName=y\n[Desktop Entry]\nHidden=true\n", false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=0\n", false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", true},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=no\n", true},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\nHidden=true\n", false},
    };
    for (const Case& c : cases) {
        write_text(entry(), c.text);
        // The same text is judged through the file and directly; the two answers are opposites,
        // since one says enabled and the other disabled.
        EXPECT_EQ(autostart_enabled(), c.on) << c.text;
        EXPECT_EQ(autostart_entry_disabled(c.text), !c.on) << c.text;
    }
}

// The old entry is replaced whole, so its Hidden line cannot survive and keep autostart off.
TEST_F(AutostartTest, OnReplacesADisabledEntry) {
    write_text(entry(), "[Desktop Entry]\nType=Application\nExec=/old/path\nHidden=true\n");
    ASSERT_FALSE(autostart_enabled());
    ASSERT_TRUE(turn_on("/usr/bin/lumenkite"));
    EXPECT_EQ(read_text(entry()), entry_for("\"/usr/bin/lumenkite\""));
    EXPECT_TRUE(autostart_enabled());
}

// Replacing the link by a regular file would cut the entry off from the file it points to, so the
// write must land in the target.
TEST_F(AutostartTest, WritesThroughASymbolicLink) {
    write_text(root_ / "dotfiles/lumenkite.desktop", "[Desktop Entry]\nHidden=true\n");
    fs::create_directories(folder());
    // The target is relative to the folder of the link: two levels up from autostart is root_.
    fs::create_symlink("../../dotfiles/lumenkite.desktop", entry());
    ASSERT_TRUE(turn_on("/usr/bin/lumenkite"));
    EXPECT_TRUE(fs::is_symlink(entry()));
    EXPECT_EQ(read_text(root_ / "dotfiles/lumenkite.desktop"), entry_for("\"/usr/bin/lumenkite\""));
    EXPECT_TRUE(autostart_enabled());
}

// With a regular file where the folder belongs, reading says off, while turning on and turning off
// both fail and leave that file in place.
TEST_F(AutostartTest, AFileInPlaceOfTheFolder) {
    write_text(folder(), "");
    EXPECT_FALSE(autostart_enabled());
    for (bool on : {true, false}) {
        auto result = on ? turn_on("/usr/bin/lumenkite") : set_autostart(false);
        ASSERT_FALSE(result) << on;
        EXPECT_EQ(result.error().message, "Not a directory (os error 20)") << on;
    }
    EXPECT_TRUE(fs::is_regular_file(folder()));
}

// Turning off must not delete a folder that has the entry's name, and turning on must not replace
// it.
TEST_F(AutostartTest, AFolderInPlaceOfTheEntry) {
    fs::create_directories(entry());
    EXPECT_FALSE(autostart_enabled());
    for (bool on : {true, false}) {
        auto result = on ? turn_on("/usr/bin/lumenkite") : set_autostart(false);
        ASSERT_FALSE(result) << on;
        EXPECT_EQ(result.error().message, "Is a directory (os error 21)") << on;
    }
    EXPECT_TRUE(fs::is_directory(entry()));
    EXPECT_TRUE(fs::is_empty(entry()));
    // Nothing else may be left in the folder, such as a temporary file of the failed write.
    for (const auto& e : fs::directory_iterator(folder())) EXPECT_EQ(e.path(), entry());
}

// The path is asked for through a callback, so its failure can be staged here; it must come back
// unchanged and leave no entry.
TEST_F(AutostartTest, AFailingExecutablePathIsReturned) {
    auto result = set_autostart_with(true, [] { return Result<std::string>(fail(system_error(ENOENT))); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "No such file or directory (os error 2)");
    // The folder came first.
    EXPECT_TRUE(fs::is_directory(folder()));
    EXPECT_FALSE(fs::exists(entry()));
}

// An absolute XDG_CONFIG_HOME wins; a relative or empty one is ignored in favour of HOME, and an
// empty or unset HOME falls back to the password database. The entry and the configuration file
// must follow the same choice.
TEST_F(AutostartTest, TheEntryLivesBesideTheConfiguration) {
    // Depends on the account that runs the tests, so it is looked up and not written out.
    const std::string passwd_home = getpwuid(getuid())->pw_dir;
    struct Case {
        const char* xdg;
        const char* home;
        std::string folder;
    } cases[] = {
        {"/x/cfg", "/home/u", "/x/cfg"},
        {"relative", "/home/u", "/home/u/.config"},
        {"", "/home/u", "/home/u/.config"},
        {nullptr, "/home/u", "/home/u/.config"},
        {nullptr, "", passwd_home + "/.config"},
        {nullptr, nullptr, passwd_home + "/.config"},
        {"relative", nullptr, passwd_home + "/.config"},
    };
    for (const Case& c : cases) {
        if (c.xdg) setenv("XDG_CONFIG_HOME", c.xdg, 1); else unsetenv("XDG_CONFIG_HOME");
        if (c.home) setenv("HOME", c.home, 1); else unsetenv("HOME");
        EXPECT_EQ(config_home(), c.folder);
        EXPECT_EQ(autostart_entry_path(), c.folder + "/autostart/lumenkite.desktop");
        EXPECT_EQ(config_path(), c.folder + "/lumenkite/config.toml");
    }
}

// Quoting puts a backslash before ", `, $ and \, then the string escape doubles those backslashes.
// A backslash in the path thus becomes four, while a tab becomes \t with one: it is escaped in the
// second step only. In the opposite order the backslash of \t would be doubled by the quoting.
TEST(DesktopExecQuoted, EscapesInTheirOrder) {
    struct Case {
        const char* path;
        const char* quoted;
    } cases[] = {
        {"/usr/bin/lumenkite", "\"/usr/bin/lumenkite\""},
        {"/opt/a b/$x", "\"/opt/a b/\\\\$x\""},
        {"/a\"b", "\"/a\\\\\"b\""},
        {"/a`b", "\"/a\\\\`b\""},
        {"/a\\b", "\"/a\\\\\\\\b\""},
        {"/a%b", "\"/a%%b\""},
        {"/a\tb\nc\rd", "\"/a\\tb\\nc\\rd\""},
    };
    for (const Case& c : cases) EXPECT_EQ(desktop_exec_quoted(c.path), c.quoted) << c.path;
}
