#pragma once
// The image codec service: files by extension, PNG data, crop, resize, overlay.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image.hpp"
#include "result.hpp"

// Writes the image to `path` in the format its extension names.
Result<void> save_image(const std::string& path, const RgbaImage& image);

Result<std::vector<uint8_t>> encode_png(const RgbaImage& image);

// Decodes image data whose format is recognised from the data itself, as RGBA.
Result<RgbaImage> decode_image(std::span<const uint8_t> data);

// The w x h pixels whose top-left is (x, y); the rectangle must lie inside.
RgbaImage crop_image(const RgbaImage& image, uint32_t x, uint32_t y, uint32_t w, uint32_t h);

// Lanczos-3 resize of (premultiplied, by the caller) RGBA pixels.
RgbaImage resize_lanczos3(const RgbaImage& image, uint32_t width, uint32_t height);

// Source-over compositing of `top` onto `bottom` at a signed offset, cut off
// at the bottom image's edges.
void overlay_image(RgbaImage& bottom, const RgbaImage& top, int64_t x, int64_t y);
