/*
 * Checks how a screenshot reaches the disk: which folder is chosen, how the file is named, how
 * shapes are drawn into it and what the status line says afterwards. The fixture gives its tests a
 * temporary root with a HOME inside it and puts the process-wide environment back at the end.
 * Status strings go in and come out by reference, so tests often seed them with an older message
 * to tell an action that failed from one that left the status alone. Written files are decoded
 * again and compared pixel by pixel.
 */
#include "editor/mod/save.hpp"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "editor/shapes/flatten.hpp"
#include "platform/image_codec.hpp"
#include "platform/known_folders.hpp"
#include "test_files.hpp"

namespace fs = std::filesystem;

namespace {

// A private HOME and config folder, with the environment put back afterwards.
class SaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(root_.empty());
        fs::create_directories(home_);
        setenv("HOME", home_.c_str(), 1);
        // With this unset, the config folder is the .config under the private HOME, whatever the
        // user running the tests has set.
        unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override {
        env_.restore();
        // Has to follow the restore: it makes the C library read TZ again, and the time zone of a
        // test would otherwise linger.
        tzset();
        test_files::remove_temp_dir(root_);
    }

    void write_user_dirs(const fs::path& config, const std::string& text) {
        test_files::write_text(config / "user-dirs.dirs", text);
    }

    // Remembers the variables at construction, before SetUp changes HOME. A test that changes a
    // variable missing from this list would leak it into later ones.
    test_files::SavedEnv env_{"HOME", "XDG_CONFIG_HOME", "TZ", "DISPLAY", "WAYLAND_DISPLAY"};
    const fs::path root_ = test_files::make_temp_dir("lumenkite-save-");
    // Derived from root_, so it must stay declared below it.
    const fs::path home_ = root_ / "home";
};

// Each channel behaves differently, so swapped axes or channels show up. Values wrap at 256: in a
// 10-row image the green of row 9 is 270 - 256 = 14.
RgbaImage gradient(uint32_t w, uint32_t h) {
    RgbaImage image{w, h, {}};
    image.pixels.resize(size_t{w} * h * 4);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &image.pixels[(size_t{y} * w + x) * 4];
            p[0] = static_cast<uint8_t>(x * 20);
            p[1] = static_cast<uint8_t>(y * 30);
            p[2] = 90;
            // Not quite opaque beyond the first column, so a save that dropped or flattened alpha
            // would be noticed.
            p[3] = static_cast<uint8_t>(255 - x);
        }
    }
    return image;
}

Shape line(Point a, Point b, float width, Rgb colour) {
    Shape shape;
    shape.kind = ShapeKind::Line;
    shape.points = {a, b};
    shape.width = width;
    shape.color = colour;
    return shape;
}

// The two points are opposite corners here, where a line takes them as its ends.
Shape rect(Point a, Point b, float width, Rgb colour) {
    Shape shape = line(a, b, width, colour);
    shape.kind = ShapeKind::Rect;
    return shape;
}

RgbaImage read_png(const fs::path& path) {
    Result<RgbaImage> image = decode_image(test_files::read_bytes(path));
    EXPECT_TRUE(image.has_value()) << (image ? "" : image.error().message);
    // On failure an empty image goes back, so the caller's comparison fails as well instead of
    // reading a missing result.
    return image ? *image : RgbaImage{};
}

// Asks the password database directly, as a reference that does not depend on HOME.
std::string passwd_home() {
    passwd* entry = getpwuid(getuid());
    return entry ? entry->pw_dir : "";
}

// Nothing is trimmed, no tilde is expanded and a relative path stays relative.
TEST_F(SaveTest, NonBlankSaveDirIsUsedExactlyAsWritten) {
    for (std::string dir : {"/srv/shots", " /srv/shots", "shots ", "\t~/x", "relative/dir"}) {
        EXPECT_EQ(resolve_save_dir(dir), dir);
    }
}

TEST_F(SaveTest, BlankSaveDirMeansThePicturesFolder) {
    // Blank covers Unicode spaces too: the last entry holds a no-break, an ideographic and an em
    // space. No user-dirs file exists here, so the answer is Pictures under HOME.
    for (std::string dir : {"", " ", "   ", "\t\r\n ", "\u00A0\u3000\u2003"}) {
        EXPECT_EQ(resolve_save_dir(dir), (home_ / "Pictures").string()) << "save_dir '" << dir << "'";
    }
}

TEST_F(SaveTest, PicturesFolderComesFromUserDirs) {
    write_user_dirs(home_ / ".config", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    EXPECT_EQ(resolve_save_dir(""), (home_ / "Bilder").string());

    // XDG_CONFIG_HOME, when absolute, is where the file is looked for.
    fs::path other = root_ / "elsewhere";
    write_user_dirs(other, "XDG_PICTURES_DIR=\"/srv/pictures\"\n");
    setenv("XDG_CONFIG_HOME", other.c_str(), 1);
    EXPECT_EQ(resolve_save_dir(" "), "/srv/pictures");
    // A relative value counts as unset, so the lookup returns to the file under HOME written
    // first.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(resolve_save_dir(" "), (home_ / "Bilder").string());
}

TEST_F(SaveTest, WithoutHomeTheProfileFolderComesFromThePasswordDatabase) {
    unsetenv("HOME");
    EXPECT_EQ(profile_folder().value(), passwd_home());
    EXPECT_FALSE(pictures_folder().has_value());
    // Without a Pictures folder the save goes into the home folder itself, not into a Pictures
    // below it.
    EXPECT_EQ(resolve_save_dir(""), passwd_home());

    // An empty HOME is treated like a missing one.
    setenv("HOME", "", 1);
    EXPECT_EQ(resolve_save_dir(""), passwd_home());

    // An absolute Pictures setting needs no HOME.
    fs::path config = root_ / "config";
    write_user_dirs(config, "XDG_PICTURES_DIR=\"/srv/pictures\"\n");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    EXPECT_EQ(resolve_save_dir(""), "/srv/pictures");
}

TEST(UserDirs, ParsesLinesAsXdgUserDirsWritesThem) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // The last usable line wins, and a later unusable one does not cancel it. $HOME counts only as
    // a whole word at the start, so $HOMEX and an escaped dollar leave a path that is not absolute
    // and is ignored. Trailing slashes are dropped.
    const Case cases[] = {
        {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/home/u/Pictures"},
        {"# comment\nXDG_PICTURES_DIR=\"/data/pics\"", "/data/pics"},
        {"  XDG_PICTURES_DIR = \"$HOME/a b\"\n", "/home/u/a b"},
        {"XDG_PICTURES_DIR=\"$HOME/with \\\"quote\\\" and \\$dollar\"\n", "/home/u/with \"quote\" and $dollar"},
        {"XDG_PICTURES_DIR=\"$HOME\"\n", "/home/u"},
        {"XDG_PICTURES_DIR=\"$HOME/\"\n", "/home/u"},
        {"XDG_PICTURES_DIR=\"/data/pics//\"\n", "/data/pics"},
        {"XDG_PICTURES_DIR=\"/first\"\nXDG_PICTURES_DIR=\"/second\"\n", "/second"},
        {"XDG_PICTURES_DIR=\"/kept\"\nXDG_PICTURES_DIR=\"relative\"\n", "/kept"},
        {"XDG_PICTURES_DIR=\"$HOMEX/p\"\n", ""},
        {"XDG_PICTURES_DIR=\"\\$HOME/p\"\n", ""},
        {"XDG_PICTURES_DIR=/unquoted\n", ""},
        {"XDG_PICTURES_DIR=\"/unclosed\n", ""},
        {"#XDG_PICTURES_DIR=\"/commented\"\n", ""},
        {"XDG_DOWNLOAD_DIR=\"/downloads\"\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_user_dir(c.text, "PICTURES", "/home/u"), c.expected) << c.text;
    }
    // With no home to put in, a $HOME line gives nothing rather than /p.
    EXPECT_EQ(parse_user_dir("XDG_PICTURES_DIR=\"$HOME/p\"\n", "PICTURES", ""), "");
}

TEST_F(SaveTest, FileNameIsTheLocalTime) {
    struct Case {
        const char* tz;
        std::time_t when;
        const char* expected;
    };
    // The sign in a POSIX TZ is reversed: UTC-2 is two hours ahead, which takes 22:13:20 past
    // midnight to 00:13:20 on the next day. UTC+9 is nine hours behind, so 23:59:59 becomes
    // 14:59:59.
    const Case cases[] = {
        {"UTC", 0, "lumenkite-19700101-000000.png"},
        {"UTC", 1700000000, "lumenkite-20231114-221320.png"},
        {"UTC-2", 1700000000, "lumenkite-20231115-001320.png"},
        {"UTC+9", 946684799, "lumenkite-19991231-145959.png"},
    };
    for (const Case& c : cases) {
        setenv("TZ", c.tz, 1);
        tzset();
        EXPECT_EQ(screenshot_file_name(c.when), c.expected) << c.tz;
    }
}

TEST_F(SaveTest, EmptyShapeListSavesTheBareImageAtFullSize) {
    RgbaImage image = gradient(7, 5);
    std::string path = (root_ / "bare.png").string();
    std::string status = "Copied to clipboard";
    save_to_path(image, {}, path, status);
    EXPECT_EQ(status, "Saved " + path);
    RgbaImage written = read_png(path);
    EXPECT_EQ(written.width, 7u);
    EXPECT_EQ(written.height, 5u);
    EXPECT_EQ(written.pixels, image.pixels);
}

TEST_F(SaveTest, ShapesAreFlattenedInListOrderOntoACopy) {
    const RgbaImage image = gradient(12, 10);
    const std::vector<Shape> shapes = {
        rect({1, 1}, {10, 8}, 3, {255, 0, 0}),
        line({0, 0}, {11, 9}, 2, {0, 0, 255}),
    };
    RgbaImage expected = image;
    for (const Shape& s : shapes) render_shape(expected, s);
    // If render_shape drew nothing, the comparison after saving would pass without proving
    // anything.
    ASSERT_NE(expected.pixels, image.pixels);

    std::string path = (root_ / "flat.png").string();
    std::string status;
    save_to_path(image, shapes, path, status);
    EXPECT_EQ(status, "Saved " + path);
    EXPECT_EQ(read_png(path).pixels, expected.pixels);
    EXPECT_EQ(image.pixels, gradient(12, 10).pixels);

    // The other order gives a different image: the later shape is on top.
    RgbaImage reversed = image;
    // The line crosses the outline of the rectangle, so the pixels they share show which was drawn
    // last.
    render_shape(reversed, shapes[1]);
    render_shape(reversed, shapes[0]);
    EXPECT_NE(reversed.pixels, expected.pixels);
}

TEST_F(SaveTest, UnknownOrMissingExtensionFailsAndMakesNoFile) {
    // A known image extension is not enough: jpg is refused as well.
    for (const char* name : {"picture.xyz", "picture", "picture.", "picture.jpg"}) {
        std::string status = "Copied to clipboard";
        save_to_path(gradient(2, 2), {}, (root_ / name).string(), status);
        EXPECT_TRUE(status.starts_with("Save failed: ")) << name << ": " << status;
        EXPECT_GT(status.size(), std::string("Save failed: ").size());
    }
    // Only the home folder made by SetUp may be there, so a refused save must not leave an empty
    // or partial file.
    EXPECT_EQ(test_files::folder_names(root_), std::vector<std::string>{"home"});
}

// save_to_path does not create folders. That is left to save_screenshot, as the tests further down
// show.
TEST_F(SaveTest, MissingFolderFails) {
    std::string status;
    save_to_path(gradient(2, 2), {}, (root_ / "missing" / "a.png").string(), status);
    EXPECT_EQ(status, "Save failed: No such file or directory (os error 2)");
}

// Root writes anywhere, so the write runs in a child that has become nobody.
TEST_F(SaveTest, ReadOnlyFolderFailsAndKeepsTheOldFile) {
    fs::path folder = root_ / "locked";
    fs::create_directories(folder);
    fs::path target = folder / "shot.png";
    // The temporary stream closes at the end of the statement, so the old content is on disk
    // before the folder is locked.
    std::ofstream(target) << "old";
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // The child runs as another user and needs search permission on root_ to reach the folder at
    // all. Without it the save would be refused for the wrong reason.
    fs::permissions(root_, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);

    // The child works on its own copy of memory, so its status text has to come back through a
    // pipe.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        // Exit code 2 means the change of user failed, and 3 below means the status was not
        // written in full. A run that is not root keeps its own user.
        if (geteuid() == 0 && setuid(65534) != 0) _exit(2);
        std::string status;
        save_to_path(gradient(3, 3), {}, target.string(), status);
        ssize_t n = write(report[1], status.data(), status.size());
        // Leaves at once, so the child neither runs the fixture's TearDown nor carries on with the
        // remaining tests.
        _exit(n == static_cast<ssize_t>(status.size()) ? 0 : 3);
    }
    // While the parent held this end open, the read loop below would never see the end of the
    // data.
    close(report[1]);
    std::string status;
    char buffer[256];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) status.append(buffer, static_cast<size_t>(n));
    close(report[0]);
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);

    EXPECT_EQ(status, "Save failed: Permission denied (os error 13)");
    EXPECT_EQ(test_files::read_text(target), "old");
    // A leftover temporary file would show up here beside the old one.
    EXPECT_EQ(test_files::folder_names(folder), std::vector<std::string>{"shot.png"});
}

TEST_F(SaveTest, SaveCreatesTheMissingPicturesFolder) {
    std::string status;
    save_screenshot(gradient(4, 3), {}, "  ", status);
    fs::path pictures = home_ / "Pictures";
    std::vector<std::string> names = test_files::folder_names(pictures);
    ASSERT_EQ(names.size(), 1u);
    // The name depends on the clock, so only its form can be checked.
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(lumenkite-\d{8}-\d{6}\.png)"))) << names[0];
    EXPECT_EQ(status, "Saved " + (pictures / names[0]).string());
    EXPECT_EQ(read_png(pictures / names[0]).pixels, gradient(4, 3).pixels);
}

TEST_F(SaveTest, SaveCreatesNestedFoldersOfAWrittenSaveDir) {
    fs::path dir = root_ / "a" / "b" / "c";
    std::string status;
    save_screenshot(gradient(2, 2), {}, dir.string(), status);
    EXPECT_TRUE(status.starts_with("Saved " + dir.string() + "/lumenkite-")) << status;
    EXPECT_EQ(test_files::folder_names(dir).size(), 1u);
}

TEST_F(SaveTest, FolderThatCannotBeMadeIsReportedByTheWrite) {
    std::string status = "Copied to clipboard";
    // Not even root can make a folder under /proc. The failure to create it is not reported on its
    // own, and the status comes from the write that follows.
    save_screenshot(gradient(2, 2), {}, "/proc/lumenkite-no-such-folder", status);
    EXPECT_TRUE(status.starts_with("Save failed: ")) << status;
}

TEST_F(SaveTest, SaveAsWithoutADisplayDoesNothing) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // Seeded with an older message, which has to survive because no dialog can open.
    std::string status = "Saved before";
    save_screenshot_as(gradient(2, 2), {}, root_.string(), status);
    EXPECT_EQ(status, "Saved before");
    EXPECT_EQ(test_files::folder_names(root_), std::vector<std::string>{"home"});
}

TEST_F(SaveTest, FailedCopyKeepsTheStatus) {
    unsetenv("DISPLAY");
    std::string status = "Saved /somewhere/x.png";
    copy_to_clipboard(gradient(2, 2), {rect({0, 0}, {1, 1}, 1, {1, 2, 3})}, status);
    EXPECT_EQ(status, "Saved /somewhere/x.png");
    // Shows that setting the clipboard really fails without DISPLAY, so the unchanged status above
    // belongs to a failed copy.
    EXPECT_FALSE(set_clipboard_image(gradient(1, 1)));
}

} // namespace

TEST_F(SaveTest, SaveThroughALinkWritesTheLinkedFile) {
    fs::create_directories(root_ / "real");
    // The target is relative to the folder of the link, and the file does not exist yet, so the
    // save has to create it through the link.
    fs::create_symlink("real/shot.png", root_ / "link.png");
    std::string status;
    save_to_path(gradient(3, 2), {}, (root_ / "link.png").string(), status);
    EXPECT_EQ(status, "Saved " + (root_ / "link.png").string());
    // Putting a new file in place of the link itself would leave a regular file here. The status
    // still names the path the caller gave.
    EXPECT_TRUE(fs::is_symlink(root_ / "link.png"));
    EXPECT_EQ(read_png(root_ / "real" / "shot.png").pixels, gradient(3, 2).pixels);
    EXPECT_EQ(test_files::folder_names(root_ / "real"), std::vector<std::string>{"shot.png"});
}
