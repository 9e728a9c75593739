#include "config_backup.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ConfigBackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/config_backup_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        if (xdg) saved_xdg_ = xdg;
        setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
        fs::create_directories(root_ / "lumenkite");
    }
    void TearDown() override {
        if (saved_xdg_) setenv("XDG_CONFIG_HOME", saved_xdg_->c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(root_);
    }
    fs::path file() const { return root_ / "lumenkite/config.toml"; }
    fs::path backup() const { return root_ / "lumenkite/config.toml.bak"; }

    fs::path root_;
    std::optional<std::string> saved_xdg_;
};

} // namespace

TEST_F(ConfigBackupTest, OnlyAFileThatDoesNotReadIsKept) {
    struct Case {
        const char* text;
        bool kept;
    } cases[] = {
        {"", false},
        {"delay = 3\n", false},
        {"unknown = { a = 1 }\n", false},
        {"delay = \n", true},
        {"delay = -1\n", true},
        {"delay = 3\ndelay = 4\n", true},
        {"save_dir = \"\xff\"\n", true},
        {"[widths]\npen = \"thick\"\n", true},
    };
    for (const Case& c : cases) {
        fs::remove(backup());
        std::ofstream(file(), std::ios::binary) << c.text;
        ASSERT_TRUE(back_up_unusable_config()) << c.text;
        EXPECT_EQ(fs::exists(backup()), c.kept) << c.text;
        EXPECT_EQ(fs::exists(file()), !c.kept) << c.text;
        if (c.kept) {
            EXPECT_EQ(read_text(backup()), c.text);
        }
    }
}

TEST_F(ConfigBackupTest, ReplacesAnOlderBackup) {
    std::ofstream(backup(), std::ios::binary) << "old\n";
    std::ofstream(file(), std::ios::binary) << "[[[\n";
    ASSERT_TRUE(back_up_unusable_config());
    EXPECT_EQ(read_text(backup()), "[[[\n");
}

TEST_F(ConfigBackupTest, NothingWithoutAFile) {
    ASSERT_TRUE(back_up_unusable_config());
    EXPECT_FALSE(fs::exists(backup()));
    fs::create_directories(file());
    ASSERT_TRUE(back_up_unusable_config());
    EXPECT_FALSE(fs::exists(backup()));
    EXPECT_TRUE(fs::is_directory(file()));
}
