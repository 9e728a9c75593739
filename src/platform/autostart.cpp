/*
 * Represents start at login by the presence and content of one desktop entry file and keeps no
 * state in memory. Reading runs from the path through a regular-file check and a small key-file
 * parser to the two keys that can switch the entry off. Writing creates the folder, asks for the
 * executable, quotes it for Exec and replaces the file; switching off deletes it.
 */
#include "platform/autostart.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>

#include "config.hpp"
#include "file_write.hpp"
#include "platform/process.hpp"
#include "utf8.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view DESKTOP_ENTRY_GROUP = "Desktop Entry";

// A fixed ASCII set: unlike std::isspace it ignores the locale and takes negative chars without a
// cast.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_start(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view trim_end(std::string_view s) {
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// GLib's reading of a boolean: exactly true, false, 1 or 0, trailing blanks
// allowed; anything else is no boolean.
std::optional<bool> key_file_boolean(std::string_view value) {
    // group_keys has already dropped leading blanks, so "true  " matches here, while "True" and
    // "yes" give none.
    value = trim_end(value);
    if (value == "true" || value == "1") return true;
    if (value == "false" || value == "0") return false;
    return std::nullopt;
}

// The keys of one group, as GLib's key-file reader sees them: groups of the
// same name merge, and a key given twice keeps its last value.
std::map<std::string, std::string, std::less<>> group_keys(std::string_view text, std::string_view group) {
    std::map<std::string, std::string, std::less<>> keys;
    bool inside = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline makes end npos: substr above took all the rest, and
        // clearing text ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim_start(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // The last bracket counts and text after it is ignored, so "[Desktop Entry] x" still
            // opens the group. A header with no closing bracket leaves every group until the next
            // header.
            const size_t close = line.rfind(']');
            inside = close != std::string_view::npos && close > 0 && line.substr(1, close - 1) == group;
            continue;
        }
        const size_t equals = line.find('=');
        if (!inside || equals == std::string_view::npos) continue;
        const std::string_view key = trim_end(line.substr(0, equals));
        // Assignment lets a later duplicate win, where emplace would keep the first. "Hidden =
        // true " is stored as "Hidden" with "true ", since only the value's leading blanks go.
        keys[std::string(key)] = std::string(trim_start(line.substr(equals + 1)));
    }
    return keys;
}

Result<void> make_folders(const std::string& folder) {
    std::error_code ec;
    // The error_code overload reports failure without throwing, and folders that already exist are
    // no error.
    fs::create_directories(folder, ec);
    if (ec) return fail(system_error(ec.value()));
    return {};
}

} // namespace

std::string autostart_entry_path() {
    const std::string home = config_home();
    if (home.empty()) return {};
    return home + "/autostart/lumenkite.desktop";
}

bool autostart_entry_disabled(std::string_view text) {
    const auto keys = group_keys(text, DESKTOP_ENTRY_GROUP);
    // An optional without a value equals neither true nor false, so "Hidden=yes" counts as if the
    // key were absent.
    if (auto it = keys.find("Hidden"); it != keys.end() && key_file_boolean(it->second) == true) return true;
    if (auto it = keys.find("X-GNOME-Autostart-enabled"); it != keys.end() && key_file_boolean(it->second) == false) {
        return true;
    }
    return false;
}

bool autostart_enabled() {
    const std::string path = autostart_entry_path();
    if (path.empty()) return false;
    // Non-blocking, so that a FIFO in its place cannot hang the window.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    // fstat asks about the opened descriptor, not the path, so the file checked is the file read.
    bool readable = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::string text;
    char buffer[4096];
    while (readable) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // A read error clears readable and the entry counts as off; zero is the normal end of file
        // and leaves it set.
        if (n < 0) readable = false;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return readable && !autostart_entry_disabled(text);
}

// Readers undo the layers in reverse, so the order of the passes matters. A "$" becomes "\$" and
// then "\\$"; a single backslash ends up as four. Escaping strings first would leave the quoting
// backslash single, to be consumed by the string unescaping.
std::string desktop_exec_quoted(std::string_view path) {
    std::string quoted;
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    std::string escaped;
    for (char c : quoted) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c;
        }
    }
    std::string out;
    // A lone percent sign would start a field code in Exec; "50%" is written as "50%%".
    for (char c : escaped) {
        if (c == '%') out += '%';
        out += c;
    }
    return "\"" + out + "\"";
}

Result<std::string> autostart_entry_text(const std::string& executable) {
    if (!valid_utf8(executable)) return fail(system_error(EILSEQ));
    return "[Desktop Entry]\nType=Application\nName=Lumenkite\nExec=" + desktop_exec_quoted(executable) + "\n";
}

Result<void> set_autostart_with(bool on, const std::function<Result<std::string>()>& executable_path) {
    const std::string entry = autostart_entry_path();
    if (entry.empty()) return fail(system_error(ENOENT));
    // This runs for switching off too, so that also fails when the folder cannot be made.
    auto made = make_folders(fs::path(entry).parent_path().string());
    if (!made) return made;
    if (on) {
        // The path is asked for only when switching on, and the old entry stays untouched until
        // the new text is complete.
        auto executable = executable_path();
        if (!executable) return fail(std::move(executable).error());
        auto text = autostart_entry_text(*executable);
        if (!text) return fail(std::move(text).error());
        return write_file_replacing(entry, *text);
    }
    // An entry that is already gone counts as success, so switching off twice is fine.
    if (unlink(entry.c_str()) == 0 || errno == ENOENT) return {};
    return fail(system_error(errno));
}

Result<void> set_autostart(bool on) { return set_autostart_with(on, current_executable_path); }
