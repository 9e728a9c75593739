#pragma once
// Files, scratch folders and environment variables for the unit tests.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_files {

namespace fs = std::filesystem;

// The whole file, or "" when it cannot be read.
inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes `text` as it is, making the folders above it first.
inline void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The names in a folder, sorted.
inline std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A new folder /tmp/NAMEXXXXXX of our own; empty when none could be made.
inline fs::path make_temp_dir(const std::string& name) {
    std::string pattern = "/tmp/" + name + "XXXXXX";
    return mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
}

// Removes a folder from make_temp_dir with all in it, also folders a test
// made read-only.
inline void remove_temp_dir(const fs::path& root) {
    if (root.empty()) return;
    std::error_code ec;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
        if (e.is_directory(ec)) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(root, ec);
}

// Environment variables as they were at construction, put back by restore()
// or at the latest on destruction.
class SavedEnv {
public:
    SavedEnv(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        }
    }
    SavedEnv(const SavedEnv&) = delete;
    SavedEnv& operator=(const SavedEnv&) = delete;
    ~SavedEnv() { restore(); }

    void restore() const {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A temporary HOME with its configuration folder .config in it (also as
// XDG_CONFIG_HOME); both variables put back and the folder removed after.
class TempHome {
public:
    explicit TempHome(const std::string& name) : root_(make_temp_dir(name)) {
        if (root_.empty()) return;
        setenv("HOME", root_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config().c_str(), 1);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    ~TempHome() {
        env_.restore();
        remove_temp_dir(root_);
    }

    // Empty when no folder could be made.
    const fs::path& root() const { return root_; }
    fs::path config() const { return root_ / ".config"; }

private:
    SavedEnv env_{"HOME", "XDG_CONFIG_HOME"};
    fs::path root_;
};

} // namespace test_files
