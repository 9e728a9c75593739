#pragma once
// The image codec service.
#include <string>

#include "image.hpp"
#include "result.hpp"

// Writes 8-bit RGBA pixels to `path` in the format its extension names.
Result<void> save_image(const std::string& path, const RgbaImage& image);
