#pragma once
// ImGui's draw data rasterised on the CPU, as ImGui's OpenGL 3 backend draws
// it: pixel centres sampled with a top-left fill rule, colours and texture
// coordinates interpolated per pixel, textures sampled bilinearly with clamped
// edges, straight-alpha blending (source alpha, one minus source alpha) and
// clip rectangles as that backend's scissor.
//
// Target pixels are 32-bit words, 0xXXRRGGBB in host order (the usual
// TrueColor server layout); the top byte is left undefined.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <imgui.h>

// Pixels [x0, x1) x [y0, y1).
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    size_t area() const { return empty() ? 0 : size_t(x1 - x0) * size_t(y1 - y0); }
    bool operator==(const PixelRect&) const = default;
};

PixelRect intersect(const PixelRect& a, const PixelRect& b);

enum class TexelFormat : uint8_t {
    Rgba,   // straight-alpha RGBA bytes
    Alpha8, // coverage only: white at that alpha (the font atlas)
};

// Borrowed pixels; they stay valid while the texture is registered.
struct RasterTexture {
    const uint8_t* pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    TexelFormat format = TexelFormat::Rgba;
    bool opaque = false; // every alpha is 255
};

// The texture behind an id; null when the id is unknown (its commands are skipped).
using TextureLookup = std::function<const RasterTexture*(ImTextureID)>;

struct RasterVertex {
    float x = 0, y = 0; // pixels
    float u = 0, v = 0;
    uint32_t col = 0; // ImGui's IM_COL32 order
};

enum class PrimKind : uint8_t {
    SolidRect,    // vertices[first], [first + 1]: two corners; colour in `solid`
    TexturedRect, // the same with texture coordinates at both corners
    SolidTriangle,
    Triangle,     // vertices[first..first + 2]
};

struct RasterPrim {
    PrimKind kind = PrimKind::Triangle;
    uint32_t first = 0;    // into RasterFrame::vertices
    uint32_t texture = 0;  // into RasterFrame::textures
    uint32_t solid = 0;    // the colour of the solid kinds, target order, alpha in the top byte
    PixelRect bounds;      // pixels it may touch, clip included
    PixelRect clip;
    uint64_t hash = 0;     // of everything that decides its pixels
    bool opaque = false;   // hides what lies under it
    // Within its draw command: the indices read up to and including it, and
    // one past the highest vertex they name.
    uint32_t index_end = 0;
    uint32_t vertex_end = 0;
};

// A draw command as last prepared, so that the next frame takes over its
// primitives as far as its indices and vertices stayed the same (a drawing
// that grows at the end of a long list re-reads only its tail).
struct CommandCache {
    ImTextureID texture = nullptr;
    PixelRect clip;
    std::vector<ImDrawIdx> indices;
    std::vector<ImDrawVert> vertices; // from vertex_begin, the lowest its indices name
    uint32_t vertex_begin = 0;
    size_t first_prim = 0;
    size_t prim_count = 0;
};

// One frame's draw data, ready to draw any part of it.
struct RasterFrame {
    int width = 0, height = 0; // pixels
    std::vector<RasterVertex> vertices;
    std::vector<RasterPrim> prims;
    std::vector<RasterTexture> textures;
    // Per band of BAND_ROWS rows, the primitives that touch it, in order.
    std::vector<std::vector<uint32_t>> bands;

    // The frame before, for prepare_frame to take over what did not change.
    std::vector<CommandCache> commands, last_commands;
    std::vector<RasterPrim> last_prims;
    std::vector<RasterVertex> last_vertices;
    ImVec2 display_pos{0, 0}, scale{0, 0};
    int last_width = -1, last_height = -1;
};

// Rows per band: the unit of damage, of work for the threads and of a strip sent.
inline constexpr int BAND_ROWS = 64;
// Tile width within a band for damage.
inline constexpr int TILE_COLUMNS = 64;

// The colour behind everything: ImGui's backends clear to 0.1 grey.
inline constexpr uint32_t CLEAR_COLOUR = 0x1a1a1a;

// Turns `draw_data` into `frame` (its buffers are reused), for a target of
// width x height pixels.
void prepare_frame(const ImDrawData& draw_data, const TextureLookup& lookup, int width, int height,
                   RasterFrame& frame);

// Clears `area` (window pixels) and draws every primitive of `prims` (indices
// into frame.prims, in order) over it. `pixels` holds window pixel
// (origin_x, origin_y) at index 0, `stride` words a row.
void draw_area(const RasterFrame& frame, const std::vector<uint32_t>& prims, PixelRect area, uint32_t* pixels,
               size_t stride, int origin_x, int origin_y);

// True when every alpha of `count` RGBA pixels is 255.
bool all_opaque(const uint8_t* rgba, size_t count);

// The same for a whole frame into a window-sized buffer (tests, headless).
void draw_frame(const RasterFrame& frame, uint32_t* pixels, size_t stride);

// Blends one straight-alpha source pixel (target order, alpha in the top
// byte) over `dst`, as GL rounds: (s * a + d * (255 - a)) / 255 to nearest.
uint32_t blend_over(uint32_t dst, uint32_t src);
