#pragma once
// Drawing shapes into the pixels of an image, for copy and save.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "editor/shapes/shapes.hpp"
#include "image.hpp"

// One byte per pixel of a window of the target: 1 once a Marker shape has
// tinted that pixel. The window must hold every pixel the shape can reach.
struct MarkerMask {
    int32_t left = 0;
    int32_t top = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bytes;
    // What blend_pixel makes of each old channel value for `tint_colour` at
    // `tint_opacity`: a Marker blends every pixel alike, so it is looked up.
    bool tint_ready = false;
    Rgb tint_colour{0, 0, 0};
    float tint_opacity = 0;
    std::array<std::array<uint8_t, 256>, 3> tint{};
};

// A cleared mask over the whole target.
MarkerMask full_marker_mask(const RgbaImage& target);

// Draws the shape over the target's pixels; everything off the image is clipped.
void render_shape(RgbaImage& target, const Shape& shape);

// A thick round-capped line made of discs. With a mask each pixel is tinted
// at most once (Marker), without antialiasing.
void draw_segment(RgbaImage& target, float x0, float y0, float x1, float y1, float width, Rgb colour, float opacity,
                  MarkerMask* mask);

// An antialiased filled disc; radii below 0.5 are drawn as 0.5.
void draw_disc(RgbaImage& target, float cx, float cy, float radius, Rgb colour, float opacity);

// Segments of a flattened ellipse outline with radii rx and ry.
int32_t ellipse_segment_count(float rx, float ry);

// The emoji's picture at size x size, resized with premultiplied alpha;
// none when the emoji has no picture.
std::optional<RgbaImage> emoji_image_scaled(std::string_view emoji, uint32_t size);
