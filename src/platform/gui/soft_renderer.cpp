/*
 * Finds the tiles whose hash changed since the last frame, joins them into rectangles band by
 * band, draws those into the sink's strips and sends them. The hashes of the last frame are kept
 * between calls, so one renderer should feed one target. Drawing may be spread over the pool,
 * while sending and waiting stay on the calling thread.
 */
#include "platform/gui/soft_renderer.hpp"

#include <algorithm>

namespace {

// Below this much damage the threads cost more than they save.
constexpr size_t POOL_MIN_PIXELS = 96 * 1024;

// The result depends on the order of the calls, so two primitives that swap places change the
// hash.
uint64_t mix_tile(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h * 0xc4ceb9fe1a85ec53ULL;
}

struct BandWork {
    size_t band = 0;
    std::vector<PixelRect> rects;
};

} // namespace

// Bounds exclude x1 and y1, hence the minus one: with tiles 64 wide, x from 60 to 128 touches
// tiles 0 and 1, not 2. Nothing is clamped here, so bounds must already lie inside the frame.
void hash_tiles(const RasterFrame& frame, std::vector<uint64_t>& tiles, int& columns) {
    columns = (frame.width + TILE_COLUMNS - 1) / TILE_COLUMNS;
    const size_t bands = frame.bands.size();
    tiles.assign(bands * static_cast<size_t>(columns), 0);
    for (const RasterPrim& p : frame.prims) {
        const int c0 = p.bounds.x0 / TILE_COLUMNS, c1 = (p.bounds.x1 - 1) / TILE_COLUMNS;
        const int b0 = p.bounds.y0 / BAND_ROWS, b1 = (p.bounds.y1 - 1) / BAND_ROWS;
        for (int b = b0; b <= b1; ++b) {
            uint64_t* row = tiles.data() + static_cast<size_t>(b) * static_cast<size_t>(columns);
            for (int c = c0; c <= c1; ++c) row[c] = mix_tile(row[c], p.hash);
        }
    }
}

SoftRenderer::SoftRenderer(unsigned helpers) : pool_(helpers) {}

RenderStats SoftRenderer::render(const ImDrawData& draw_data, const TextureLookup& lookup, int width, int height,
                                 StripSink& sink, bool full) {
    RenderStats stats;
    if (width <= 0 || height <= 0) return stats;
    prepare_frame(draw_data, lookup, width, height, frame_);
    int columns = 0;
    hash_tiles(frame_, tiles_, columns);
    // The comparison of sizes also keeps the tile loop from reading past the end of the old
    // hashes.
    full = full || width != last_width_ || height != last_height_ || last_tiles_.size() != tiles_.size();
    last_width_ = width;
    last_height_ = height;

    std::vector<BandWork> work;
    size_t damaged = 0;
    for (size_t band = 0; band < frame_.bands.size(); ++band) {
        const int top = static_cast<int>(band) * BAND_ROWS, bottom = std::min(height, top + BAND_ROWS);
        const size_t base = band * static_cast<size_t>(columns);
        BandWork w{band, {}};
        for (int c = 0; c < columns;) {
            if (!full && tiles_[base + size_t(c)] == last_tiles_[base + size_t(c)]) {
                ++c;
                continue;
            }
            // Neighbouring changed tiles become one rectangle: changes in tiles 2, 3 and 5 give
            // two, one over 2 and 3 and one over 5.
            int end = c + 1;
            while (end < columns && (full || tiles_[base + size_t(end)] != last_tiles_[base + size_t(end)])) ++end;
            PixelRect r{c * TILE_COLUMNS, top, std::min(width, end * TILE_COLUMNS), bottom};
            damaged += r.area();
            w.rects.push_back(r);
            c = end;
        }
        if (!w.rects.empty()) work.push_back(std::move(w));
    }
    std::swap(tiles_, last_tiles_);
    if (work.empty()) return stats;

    // The last frame ended without waiting for its final sends, so the server may still be reading
    // strips that are about to be overwritten.
    if (unfinished_) sink.finish();
    // Two halves of the strips in turn: one is drawn while the server reads the other.
    const size_t slots = std::max<size_t>(sink.slots(), 1);
    const size_t half = std::max<size_t>(slots / 2, 1);
    const bool threads = damaged >= POOL_MIN_PIXELS;
    // With 16 slots and 20 damaged bands, the turns draw 8 bands into slots 0 to 7, 8 into slots 8
    // to 15, and 4 into slots 0 to 3.
    for (size_t start = 0, turn = 0; start < work.size(); start += half, turn ^= 1) {
        const size_t count = std::min(half, work.size() - start);
        const size_t first_slot = slots > 1 ? turn * half : 0;
        // May run on several threads at once; each call has its own band and its own slot, so no
        // two write to the same strip.
        auto draw = [&](size_t k) {
            const BandWork& w = work[start + k];
            size_t stride = 0;
            uint32_t* strip = sink.strip(first_slot + k, stride);
            const int top = static_cast<int>(w.band) * BAND_ROWS;
            for (const PixelRect& r : w.rects) draw_area(frame_, frame_.bands[w.band], r, strip, stride, 0, top);
        };
        if (threads) {
            pool_.run(count, draw);
        } else {
            for (size_t k = 0; k < count; ++k) draw(k);
        }
        // The strips of this half were last sent two turns ago, finished before the last send.
        if (start > 0 && slots > 1) sink.finish();
        for (size_t k = 0; k < count; ++k) {
            const BandWork& w = work[start + k];
            for (const PixelRect& r : w.rects) {
                sink.send(first_slot + k, static_cast<int>(w.band) * BAND_ROWS, r);
                ++stats.rects;
                stats.pixels += r.area();
            }
        }
        // The next band goes into this same strip, so its sends must be done first.
        if (slots == 1) sink.finish();
    }
    unfinished_ = slots > 1;
    sink.flush();
    return stats;
}
