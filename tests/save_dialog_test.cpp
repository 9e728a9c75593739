// Save as… through the real GTK dialog under Xvfb and openbox, answered with
// xdotool as a user would.
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "editor/mod/save.hpp"
#include "editor/shapes/flatten.hpp"
#include "platform/image_codec.hpp"
#include "platform/own_module.hpp"
#include "test_files.hpp"
#include "x_server.hpp"

namespace fs = std::filesystem;

namespace {

class SaveDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A dialog nobody answers must not hold up the run.
        alarm(120);
        root_ = test_files::make_temp_dir("lumenkite-dialog-");
        ASSERT_FALSE(root_.empty());
        start_ = root_ / "start";
        fs::create_directories(start_);
        fs::create_directories(root_ / "home");
        // GTK keeps its recent files under HOME and would look for a session
        // bus; neither may reach outside the test.
        setenv("HOME", (root_ / "home").c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
        setenv("GIO_USE_VFS", "local", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        // The GTK module is beside the executable, not beside this test.
        set_own_module_folder(fs::path(LUMENKITE_BIN).parent_path().string());
        ASSERT_TRUE(server_.start("1024x768x24"));
        ASSERT_TRUE(server_.start_window_manager());
    }
    void TearDown() override {
        server_.stop();
        test_files::remove_temp_dir(root_);
        alarm(0);
    }

    // Runs Save as… while another thread types `keys` into our dialog.
    std::string save_as_answering(const std::string& keys, const RgbaImage& image, const std::vector<Shape>& shapes) {
        std::string pid = std::to_string(getpid());
        std::string script = "w=$(timeout 30 xdotool search --sync --onlyvisible --pid " + pid +
                             " | head -n1) && xdotool windowactivate --sync \"$w\" && " + keys;
        std::thread user([script] { std::system(script.c_str()); });
        std::string status = "Copied to clipboard";
        save_screenshot_as(image, shapes, start_.string(), status);
        user.join();
        return status;
    }

    XServer server_;
    fs::path root_;
    fs::path start_;
};

RgbaImage grey(uint32_t w, uint32_t h) {
    return RgbaImage{w, h, std::vector<uint8_t>(size_t{w} * h * 4, 200)};
}

TEST_F(SaveDialogTest, TypedNameIsWrittenIntoTheStartFolder) {
    Shape stroke;
    stroke.kind = ShapeKind::Line;
    stroke.points = {{1, 1}, {8, 5}};
    stroke.width = 2;
    stroke.color = {255, 0, 0};
    RgbaImage image = grey(10, 6);

    std::string status =
        save_as_answering("xdotool key ctrl+a && xdotool type --delay 30 chosen.png && xdotool key Return", image,
                          {stroke});
    fs::path written = start_ / "chosen.png";
    EXPECT_EQ(status, "Saved " + written.string());
    ASSERT_TRUE(fs::exists(written));

    Result<RgbaImage> decoded = decode_image(test_files::read_bytes(written));
    ASSERT_TRUE(decoded.has_value());
    RgbaImage expected = image;
    render_shape(expected, stroke);
    EXPECT_EQ(decoded->pixels, expected.pixels);
}

TEST_F(SaveDialogTest, DefaultNameIsScreenshotPng) {
    // GTK adopts the user's locale; number formatting must not change with it.
    setenv("LC_ALL", "C.UTF-8", 1);
    std::string status = save_as_answering("xdotool key Return", grey(3, 3), {});
    EXPECT_EQ(status, "Saved " + (start_ / "screenshot.png").string());
    EXPECT_EQ(test_files::folder_names(start_), std::vector<std::string>{"screenshot.png"});
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

TEST_F(SaveDialogTest, CancelDoesNothing) {
    std::string status = save_as_answering("xdotool key Escape", grey(3, 3), {});
    EXPECT_EQ(status, "Copied to clipboard");
    EXPECT_TRUE(test_files::folder_names(start_).empty());
}

TEST_F(SaveDialogTest, NameWithoutExtensionFailsAndMakesNoFile) {
    std::string status = save_as_answering(
        "xdotool key ctrl+a && xdotool type --delay 30 plain && xdotool key Return", grey(3, 3), {});
    EXPECT_TRUE(status.starts_with("Save failed: ")) << status;
    EXPECT_TRUE(test_files::folder_names(start_).empty());
}

} // namespace
