/*
 * Checks that back_up_unusable_config moves a config.toml that cannot be read as a configuration
 * to config.toml.bak and leaves a usable one in place. A missing file, or a folder of that name,
 * counts as success with nothing done. SetUp points XDG_CONFIG_HOME at a temporary folder before
 * any call, and TearDown puts the variable back.
 */
#include "config_backup.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "test_files.hpp"

namespace fs = std::filesystem;

namespace {

using test_files::read_text;

class ConfigBackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(root_.empty());
        setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
        fs::create_directories(root_ / "lumenkite");
    }
    void TearDown() override {
        env_.restore();
        test_files::remove_temp_dir(root_);
    }
    fs::path file() const { return root_ / "lumenkite/config.toml"; }
    fs::path backup() const { return root_ / "lumenkite/config.toml.bak"; }

    test_files::SavedEnv env_{"XDG_CONFIG_HOME"};
    const fs::path root_ = test_files::make_temp_dir("config_backup_test_");
};

} // namespace

TEST_F(ConfigBackupTest, OnlyAFileThatDoesNotReadIsKept) {
    // Being valid TOML is not enough: "delay = -1" parses as TOML but is no valid delay, so the
    // file is moved. Unknown keys do no harm.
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
        // Removes the backup of the case before, so that its presence speaks for this case alone.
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
    // Makes a folder named config.toml, which must stay where it is.
    fs::create_directories(file());
    ASSERT_TRUE(back_up_unusable_config());
    EXPECT_FALSE(fs::exists(backup()));
    EXPECT_TRUE(fs::is_directory(file()));
}
