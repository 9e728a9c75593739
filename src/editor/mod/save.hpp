#pragma once
// Save, Save as… and Copy: the shapes are drawn onto a copy of the image,
// which is written to a file or put on the clipboard, and the outcome is
// reported in the status line.
#include <ctime>
#include <string>
#include <vector>

#include "editor/shapes/shapes.hpp"
#include "image.hpp"

struct EditorApp;

// `save_dir` exactly as written unless it is blank; then the Pictures folder,
// else the profile folder, else ".".
std::string resolve_save_dir(const std::string& save_dir);

// "lumenkite-%Y%m%d-%H%M%S.png" of `when` in local time.
std::string screenshot_file_name(std::time_t when);

// A copy of `image` with every shape drawn onto it, later shapes on top.
RgbaImage flatten_image(const RgbaImage& image, const std::vector<Shape>& shapes);

// The actions over the fields they read; each sets `status_message` whole,
// or leaves it alone where nothing is to be reported.
void save_to_path(const RgbaImage& image, const std::vector<Shape>& shapes, const std::string& path,
                  std::string& status_message);
void save_screenshot(const RgbaImage& image, const std::vector<Shape>& shapes, const std::string& save_dir,
                     std::string& status_message);
void save_screenshot_as(const RgbaImage& image, const std::vector<Shape>& shapes, const std::string& save_dir,
                        std::string& status_message);
void copy_to_clipboard(const RgbaImage& image, const std::vector<Shape>& shapes, std::string& status_message);

// Whether the clipboard has taken the image.
bool set_clipboard_image(RgbaImage image);

// The same actions on the editor's record: `image`, `history` shapes,
// `config` save_dir and `status_message`.
void save_to_path(EditorApp& app, const std::string& path);
void save_screenshot(EditorApp& app);
void save_screenshot_as(EditorApp& app);
void copy_to_clipboard(EditorApp& app);
