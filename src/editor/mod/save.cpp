/*
 * Turns the screenshot and its shapes into one flat image and delivers it as a file or as PNG data
 * on the clipboard. The two save commands differ only in how they find a path and share
 * save_to_path, which flattens, writes and reports. The EditorApp overloads at the end merely pass
 * the app's fields on, so the work itself needs no editor record.
 */
#include "editor/mod/save.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "editor/mod/editor_app.hpp"
#include "editor/shapes/flatten.hpp"
#include "platform/dialog/save_dialog.hpp"
#include "platform/image_codec.hpp"
#include "platform/known_folders.hpp"
#include "platform/x11/clipboard.hpp"
#include "utf8.hpp"

namespace {

constexpr char SAVE_AS_NAME[] = "screenshot.png";
constexpr char SAVE_AS_FILTER_NAME[] = "PNG";
constexpr char SAVE_AS_FILTER_PATTERN[] = "*.png";
constexpr char COPIED_MESSAGE[] = "Copied to clipboard";

} // namespace

std::string resolve_save_dir(const std::string& save_dir) {
    if (!is_blank(save_dir)) return save_dir;
    if (Result<std::string> pictures = pictures_folder()) return *pictures;
    if (Result<std::string> profile = profile_folder()) return *profile;
    return ".";
}

// Fixed-width fields from year down to second make names sort by local time. The stamp is 8 + 1 +
// 6 = 15 characters, well within the 64 byte buffer.
std::string screenshot_file_name(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    std::array<char, 64> stamp{};
    size_t n = std::strftime(stamp.data(), stamp.size(), "%Y%m%d-%H%M%S", &local);
    return "lumenkite-" + std::string(stamp.data(), n) + ".png";
}

// Works on a copy, so the caller's image keeps its bare pixels and the shapes stay separate and
// editable.
RgbaImage flatten_image(const RgbaImage& image, const std::vector<Shape>& shapes) {
    RgbaImage flat = image;
    for (const Shape& shape : shapes) render_shape(flat, shape);
    return flat;
}

void save_to_path(const RgbaImage& image, const std::vector<Shape>& shapes, const std::string& path,
                  std::string& status_message) {
    // The codec writes a temporary file and renames it, so a failure leaves
    // any file already under `path` as it was.
    Result<void> saved = save_image(path, flatten_image(image, shapes));
    // Success and failure both replace the previous message.
    status_message = saved ? "Saved " + path : "Save failed: " + saved.error().message;
}

void save_screenshot(const RgbaImage& image, const std::vector<Shape>& shapes, const std::string& save_dir,
                     std::string& status_message) {
    std::filesystem::path folder = resolve_save_dir(save_dir);
    // Ignored: when the folder is still missing the write reports it.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::string path = (folder / screenshot_file_name(std::time(nullptr))).string();
    save_to_path(image, shapes, path, status_message);
}

void save_screenshot_as(const RgbaImage& image, const std::vector<Shape>& shapes, const std::string& save_dir,
                        std::string& status_message) {
    SaveDialogOptions options{resolve_save_dir(save_dir), SAVE_AS_NAME, SAVE_AS_FILTER_NAME, SAVE_AS_FILTER_PATTERN};
    std::optional<std::string> chosen = run_save_dialog(options);
    // Without a chosen path nothing is written and the earlier status message stays.
    if (!chosen) return;
    save_to_path(image, shapes, *chosen, status_message);
}

// A failed copy leaves the status message as it was.
void copy_to_clipboard(const RgbaImage& image, const std::vector<Shape>& shapes, std::string& status_message) {
    if (set_clipboard_image(flatten_image(image, shapes))) status_message = COPIED_MESSAGE;
}

// Takes the image by value so it can release the pixels early; copy_to_clipboard hands over a
// temporary, which avoids a second copy. False means that encoding, finding the helper or
// publishing failed.
bool set_clipboard_image(RgbaImage image) {
    Result<std::vector<uint8_t>> png = encode_png(image);
    if (!png) return false;
    image = RgbaImage{}; // the PNG is all the clipboard needs from here on
    Result<std::string> helper = clipboard_helper_path();
    if (!helper) return false;
    return publish_clipboard_png(*helper, *png).has_value();
}

// The status message is passed by reference, so the outcome lands directly in the app.
void save_to_path(EditorApp& app, const std::string& path) {
    save_to_path(app.image, app.history.shapes, path, app.status_message);
}

void save_screenshot(EditorApp& app) {
    save_screenshot(app.image, app.history.shapes, app.config.save_dir, app.status_message);
}

void save_screenshot_as(EditorApp& app) {
    save_screenshot_as(app.image, app.history.shapes, app.config.save_dir, app.status_message);
}

void copy_to_clipboard(EditorApp& app) { copy_to_clipboard(app.image, app.history.shapes, app.status_message); }
