#pragma once
// Frames of ImGui draw data rasterised on the CPU and sent band by band,
// only where they changed: each band is cut into tiles, every tile keeps a
// hash of the primitives over it in drawing order, and the tiles whose hash
// differs from the last frame's are drawn again and sent.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gui/band_pool.hpp"
#include "platform/gui/raster.hpp"

// Where finished strips go: a few buffers of one band (full width) each.
class StripSink {
public:
    virtual ~StripSink() = default;
    virtual size_t slots() const = 0;
    // The strip of `slot`: BAND_ROWS rows of the window's width, `stride` words apart.
    virtual uint32_t* strip(size_t slot, size_t& stride) = 0;
    // Shows `rect` (window pixels) from the strip of `slot`, whose first row is window row `top`.
    virtual void send(size_t slot, int top, const PixelRect& rect) = 0;
    // Returns once every strip sent so far has been read, so that it may be written again.
    virtual void finish() = 0;
    // Makes sure what was sent goes out (after the last strip of a frame).
    virtual void flush() {}
};

struct RenderStats {
    size_t rects = 0;
    size_t pixels = 0;
};

class SoftRenderer {
public:
    explicit SoftRenderer(unsigned helpers);

    // Draws what changed since the last call into `sink`: everything when
    // `full`, on the first call and when the size changed.
    RenderStats render(const ImDrawData& draw_data, const TextureLookup& lookup, int width, int height,
                       StripSink& sink, bool full);

    const RasterFrame& frame() const { return frame_; }

private:
    RasterFrame frame_;
    std::vector<uint64_t> tiles_;
    std::vector<uint64_t> last_tiles_;
    int last_width_ = -1, last_height_ = -1;
    bool unfinished_ = false;
    BandPool pool_;
};

// Tile hashes of a prepared frame: `columns` tiles a band, band after band.
void hash_tiles(const RasterFrame& frame, std::vector<uint64_t>& tiles, int& columns);
