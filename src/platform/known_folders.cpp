/*
 * Finds the user's folders from the environment and from the text of user-dirs.dirs. The pictures
 * lookup picks a configuration folder, reads the whole file into memory and hands the text to
 * parse_user_dir, which tries parse_line on each line. Along that path an empty string means that
 * there is no usable value; only the two folder functions turn a missing home into an error.
 * Nothing is cached, so each call reads the environment afresh.
 */
#include "platform/known_folders.hpp"

#include "user_home.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

namespace {

// Unset and set to nothing both give "", so callers need to test only for empty.
std::string env_value(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void skip_blanks(std::string_view& s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

// One line as xdg-user-dirs writes it: XDG_NAME_DIR="$HOME/sub" or
// XDG_NAME_DIR="/abs", with \ escaping the next character.
std::string parse_line(std::string_view line, std::string_view key, const std::string& home) {
    skip_blanks(line);
    if (!line.starts_with(key)) return "";
    line.remove_prefix(key.size());
    skip_blanks(line);
    // The equals sign must follow the key, so XDG_PICTURES_DIRS= does not pass for
    // XDG_PICTURES_DIR.
    if (line.empty() || line.front() != '=') return "";
    line.remove_prefix(1);
    skip_blanks(line);
    if (line.empty() || line.front() != '"') return "";
    line.remove_prefix(1);

    // $HOME counts only unescaped, at the start, as a whole component.
    std::string value;
    bool relative = false;
    // With home /home/u, "$HOME/Pics" leaves /Pics to read and gives /home/u/Pics; "$HOMER/x" is
    // taken literally and then refused for lacking a leading slash.
    if (line.starts_with("$HOME") && (line.size() == 5 || line[5] == '/' || line[5] == '"')) {
        if (home.empty()) return "";
        relative = true;
        line.remove_prefix(5);
    }
    bool closed = false;
    while (!line.empty()) {
        char c = line.front();
        line.remove_prefix(1);
        if (c == '"') {
            closed = true;
            break;
        }
        if (c == '\\' && !line.empty()) {
            c = line.front();
            line.remove_prefix(1);
        }
        value += c;
    }
    if (!closed) return "";
    if (relative) {
        value = home + value;
    } else if (value.empty() || value.front() != '/') {
        return "";
    }
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    return value;
}

} // namespace

std::string parse_user_dir(const std::string& text, const std::string& name, const std::string& home) {
    std::string key = "XDG_" + name + "_DIR";
    std::string found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::string folder = parse_line(line, key, home);
        // A later line that does not parse leaves an earlier good one in force.
        if (!folder.empty()) found = std::move(folder);
    }
    return found;
}

Result<std::string> pictures_folder() {
    std::string home = env_value("HOME");
    std::string config = env_value("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    if (config.empty() || config.front() != '/') config = home.empty() ? "" : home + "/.config";
    if (!config.empty()) {
        std::ifstream file(config + "/user-dirs.dirs", std::ios::binary);
        if (file) {
            std::stringstream text;
            text << file.rdbuf();
            std::string folder = parse_user_dir(text.str(), "PICTURES", home);
            if (!folder.empty()) return folder;
        }
    }
    // An absolute folder from the file was already returned above, even without HOME; only the
    // default needs it.
    if (home.empty()) return fail("cannot find the pictures folder: HOME is not set");
    return home + "/Pictures";
}

Result<std::string> profile_folder() {
    std::string home = env_value("HOME");
    if (!home.empty()) return home;
    auto from_database = password_database_home();
    if (!from_database) return fail("cannot find the profile folder: " + from_database.error().message);
    return from_database;
}
