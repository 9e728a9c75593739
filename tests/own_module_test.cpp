// Opening our modules from beside the executable: the table, or the reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/own_module.hpp"
#include "platform/tray_icon/tray_module.hpp"

namespace {

// The modules are looked for beside the built program, not beside the test's own executable.
const std::string FOLDER = std::filesystem::path(LUMENKITE_BIN).parent_path().string();

// One attempt to open a module, with the exact message expected when it fails.
struct OpenCase {
    const char* name;
    std::string file;
    const char* entry;
    int version;
    std::string error; // empty: the table is handed out
};

TEST(OwnModule, OpensTheTableOrSaysWhyNot) {
    // Must come before any opening: the cases pass bare file names, which are resolved against
    // this folder, and the messages carry the full path.
    set_own_module_folder(FOLDER);
    const std::string tray = FOLDER + "/" + TRAY_MODULE_FILE;
    // Each failing case differs from the good one in a single argument, so its message can only
    // come from that: the version one too high, an entry the library lacks, a file that does not
    // exist.
    const OpenCase cases[] = {
        {"the tray module", TRAY_MODULE_FILE, TRAY_MODULE_ENTRY, TRAY_MODULE_VERSION, ""},
        {"another build", TRAY_MODULE_FILE, TRAY_MODULE_ENTRY, TRAY_MODULE_VERSION + 1,
         tray + " is from another build"},
        {"no such entry", TRAY_MODULE_FILE, "lumenkite_no_module", TRAY_MODULE_VERSION,
         tray + " has no lumenkite_no_module"},
        {"no such file", "lumenkite-none.so", TRAY_MODULE_ENTRY, TRAY_MODULE_VERSION,
         FOLDER + "/lumenkite-none.so: cannot open shared object file: No such file or directory"},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        Result<const void*> table = open_own_module(c.file, c.entry, c.version);
        if (c.error.empty()) {
            ASSERT_TRUE(table) << table.error().message;
            // The table comes back as an untyped pointer; the cast holds because this entry and
            // version were asked for.
            const auto* module = static_cast<const TrayModule*>(*table);
            EXPECT_EQ(module->version, TRAY_MODULE_VERSION);
            EXPECT_NE(module->run_tray_loop, nullptr);
        } else {
            ASSERT_FALSE(table);
            EXPECT_EQ(table.error().message, c.error);
        }
    }
}

} // namespace
