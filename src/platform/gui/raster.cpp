/*
 * Turns ImGui's draw data into a list of rectangles and triangles and paints them in software into
 * 32-bit pixels. `prepare_frame` must come first: it places and clips the primitives, hashes them,
 * lists them by horizontal band, and takes over the unchanged beginning of each command from the
 * last frame. `draw_area` then paints one list within one area, in order, and `draw_frame` does so
 * for all bands. Textures are kept as pointers to their pixels, which must stay valid until
 * drawing is done. Pixels hold alpha in the top byte, then red, green and blue.
 */
#include "platform/gui/raster.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Positions snap to 1/256 pixel, as GL rasterisers snap to a subpixel grid;
// the rectangle paths and the triangle path use the same grid, so they agree
// on every edge pixel.
constexpr int SUBPIXEL_BITS = 8;
// One pixel is 256 units and its centre lies at 128.
constexpr int64_t SUBPIXEL = int64_t{1} << SUBPIXEL_BITS;
constexpr int64_t HALF = SUBPIXEL / 2;

// Rounded half away from zero without a libm call (the baseline has no SSE4.1 rounding).
inline int64_t round_fixed(float v) {
    // The cast cuts towards zero, so the half takes the sign of the value: 1.3 gives 332.8, then
    // 333.3, then 333; -1.3 gives -333.
    const float scaled = v * float(SUBPIXEL);
    return static_cast<int64_t>(scaled + (scaled < 0 ? -0.5f : 0.5f));
}
// 1.3 becomes 333 / 256 = 1.30078125, which converts back to exactly 333.
float snap(float v) { return float(round_fixed(v)) / float(SUBPIXEL); }
// Snapped values are exact in fixed point.
int64_t fixed(float v) { return round_fixed(v); }

int64_t floor_div(int64_t a, int64_t b) { // b > 0
    // C++ division cuts towards zero, which is wrong for edges left of or above the origin: -7 / 4
    // is -1 with a remainder, so the result is -2.
    int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }

// The first pixel whose centre lies at or right of a fixed-point edge.
int first_covered(int64_t edge) { return static_cast<int>(ceil_div(edge - HALF, SUBPIXEL)); }

// The order of the values counts: mixing in a then b differs from b then a.
uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h * 0xff51afd7ed558ccdULL;
}

// Words multiplied by distinct odd constants and summed: independent
// multiplies instead of a chain, then one final mix.
uint64_t hash_bytes(uint64_t h, const void* data, size_t size) {
    static constexpr uint64_t K[4] = {0x9e3779b97f4a7c15ULL, 0xc2b2ae3d27d4eb4fULL, 0x165667b19e3779f9ULL,
                                      0xd6e8feb86659fd93ULL};
    const auto* p = static_cast<const uint8_t*>(data);
    // The size is part of the start state, so that inputs differing only in trailing zero bytes
    // start apart.
    uint64_t acc[4] = {h, size, 0, 0};
    size_t i = 0, k = 0;
    for (; i + 8 <= size; i += 8, ++k) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        // The word's index goes in before the multiply. Without it, words 0 and 4, which share a
        // sum, could trade places unnoticed.
        acc[k & 3] += (w ^ (k * 0x2545f4914f6cdd1dULL)) * K[k & 3];
    }
    uint64_t tail = 0;
    // The last 0 to 7 bytes, padded with zeros, so nothing is read past the end.
    std::memcpy(&tail, p + i, size - i);
    acc[k & 3] += (tail ^ 0x5851f42d4c957f2dULL) * K[k & 3];
    return mix(mix(acc[0] ^ (acc[1] << 1), acc[2]), acc[3]);
}

inline uint8_t div255(uint32_t x) { // x + 127 <= 65535: to nearest
    // 200 * 100 = 20000 becomes 20127, and (20127 + 1 + 78) >> 8 = 78, where the exact quotient is
    // 78.4. The largest product, 255 * 255, still fits with the 127 added.
    x += 127;
    return static_cast<uint8_t>((x + 1 + (x >> 8)) >> 8);
}

inline uint32_t channel(uint32_t word, unsigned shift) { return (word >> shift) & 0xff; }

// IM_COL32 (R low) to target order with alpha on top.
inline uint32_t target_from_imgui(uint32_t c) {
    // Swaps red and blue and leaves green and alpha: half-transparent red 0x800000ff becomes
    // 0x80ff0000.
    return (c & 0xff00ff00u) | ((c & 0xff) << 16) | ((c >> 16) & 0xff);
}

// Colour times texel, both 0..255 per channel (target order).
inline uint32_t modulate(uint32_t col, uint32_t tex) {
    // A shortcut with the same result, since 255 * t / 255 rounds to t.
    if (col == 0xffffffffu) return tex;
    uint32_t out = 0;
    for (unsigned s = 0; s < 32; s += 8) out |= uint32_t{div255(channel(col, s) * channel(tex, s))} << s;
    return out;
}

const uint8_t* texel_at(const RasterTexture& t, uint32_t x, uint32_t y) {
    const size_t bpp = t.format == TexelFormat::Rgba ? 4 : 1;
    return t.pixels + (size_t{y} * t.width + x) * bpp;
}

// A texel in target order.
inline uint32_t fetch(const RasterTexture& t, uint32_t x, uint32_t y) {
    const uint8_t* p = texel_at(t, x, y);
    // A coverage texel counts as white with that alpha, so that multiplying by a colour keeps its
    // hue and scales only its alpha.
    if (t.format == TexelFormat::Alpha8) return (uint32_t{p[0]} << 24) | 0xffffffu;
    return (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

// Texel coordinate of `t` (0..1) on an axis of `size` texels: the two
// neighbours, clamped, and the weight of the second in 1/256.
struct Tap {
    uint32_t a = 0, b = 0;
    uint32_t w = 0;
};

inline Tap tap(double t, uint32_t size) {
    // Texel centres lie at half steps, hence the 0.5. With 4 texels, t = 0.5 gives 1.5: texels 1
    // and 2 at a weight of 128; t = 0.375 gives texel 1 alone.
    const double f = t * double(size) - 0.5;
    const double fl = std::floor(f);
    auto w = static_cast<uint32_t>(std::lround((f - fl) * 256.0));
    auto i = static_cast<int64_t>(fl);
    // A weight rounded up to 256 moves on to the next texel, so `w` stays within 0..255 and the
    // shortcuts for a weight of 0 apply.
    if (w == 256) {
        w = 0;
        ++i;
    }
    // The size must be at least 1, or the clamp range would be inverted; `prepare_frame` leaves
    // out textures with a zero side.
    const auto last = static_cast<int64_t>(size) - 1;
    return Tap{static_cast<uint32_t>(std::clamp<int64_t>(i, 0, last)),
               static_cast<uint32_t>(std::clamp<int64_t>(i + 1, 0, last)), w};
}

inline uint32_t lerp_words(uint32_t p, uint32_t q, uint32_t w) {
    if (w == 0) return p;
    uint32_t out = 0;
    for (unsigned s = 0; s < 32; s += 8) {
        const uint32_t a = channel(p, s), b = channel(q, s);
        // Channels 100 and 200 at w = 64 give (19200 + 12800 + 128) >> 8 = 125.
        out |= ((a * (256 - w) + b * w + 128) >> 8) << s;
    }
    return out;
}

inline uint32_t bilinear(const RasterTexture& t, const Tap& x, const Tap& y) {
    const uint32_t top = lerp_words(fetch(t, x.a, y.a), fetch(t, x.b, y.a), x.w);
    // With no weight on the second row its two fetches are saved, and the result is the same.
    if (y.w == 0) return top;
    const uint32_t bottom = lerp_words(fetch(t, x.a, y.b), fetch(t, x.b, y.b), x.w);
    return lerp_words(top, bottom, y.w);
}

uint32_t sample(const RasterTexture& t, float u, float v) { return bilinear(t, tap(u, t.width), tap(v, t.height)); }

// Blocks of a fixed size give the vectoriser loops without remainder; the
// AVX2 clone is picked at load time where the processor has it.
constexpr size_t BLOCK = 16;

#if defined(__x86_64__) && defined(__GNUC__)
#define LK_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define LK_CLONES
#endif

// Four pixels as bytes, and as 16-bit lanes for the arithmetic. Helpers
// taking or returning these would change the ABI between the clones, so the
// loops below spell the conversions out.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint16_t Lanes16 __attribute__((vector_size(32)));

LK_CLONES
void fill_row(uint32_t* __restrict d, size_t n, uint32_t word) {
    for (size_t i = 0; i < n; ++i) d[i] = word;
}

// d = (c * a + d * (255 - a)) / 255 to nearest, channel by channel.
LK_CLONES
void blend_solid_row(uint8_t* __restrict d, size_t n, const uint16_t add[4], uint16_t keep) {
    // `add` already holds colour times alpha plus 127, and `keep` is 255 minus alpha, so each sum
    // is at most 65152 and fits a 16-bit lane, also after the rounding step.
    Lanes16 adds;
    for (unsigned k = 0; k < 16; ++k) adds[k] = add[k & 3];
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint8_t* p = d + i * 4;
        Bytes16 b;
        std::memcpy(&b, p, 16);
        Lanes16 x = adds + __builtin_convertvector(b, Lanes16) * keep;
        x = (x + 1 + (x >> 8)) >> 8;
        b = __builtin_convertvector(x, Bytes16);
        std::memcpy(p, &b, 16);
    }
    // The last 0 to 3 pixels use the same arithmetic as the vectors, so a pixel's value does not
    // depend on where a span begins or ends.
    for (size_t k = i * 4; k < n * 4; ++k) {
        const auto x = static_cast<uint16_t>(add[k & 3] + d[k] * keep);
        d[k] = static_cast<uint8_t>(static_cast<uint16_t>(x + 1 + (x >> 8)) >> 8);
    }
}

// Each source pixel (target order, alpha in byte 3) over its destination.
LK_CLONES
void blend_row(uint8_t* __restrict d, const uint8_t* __restrict s, size_t n) {
    const Lanes16 alpha_of = {3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15};
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint8_t* p = d + i * 4;
        Bytes16 sb, db;
        std::memcpy(&sb, s + i * 4, 16);
        std::memcpy(&db, p, 16);
        const Lanes16 src = __builtin_convertvector(sb, Lanes16);
        // Copies each pixel's alpha, in lanes 3, 7, 11 and 15, across its four lanes.
        const Lanes16 a = __builtin_shuffle(src, alpha_of);
        Lanes16 x = src * a + __builtin_convertvector(db, Lanes16) * (255 - a) + 127;
        x = (x + 1 + (x >> 8)) >> 8;
        db = __builtin_convertvector(x, Bytes16);
        std::memcpy(p, &db, 16);
    }
    for (size_t k = i * 4; k < n * 4; ++k) {
        // Rounds the byte index down to its pixel, then steps to the alpha: byte 6 uses byte 7.
        const uint16_t a = s[(k & ~size_t{3}) + 3];
        const auto x = static_cast<uint16_t>(s[k] * a + d[k] * (255 - a) + 127);
        d[k] = static_cast<uint8_t>(static_cast<uint16_t>(x + 1 + (x >> 8)) >> 8);
    }
}

// RGBA bytes to target words with alpha on top.
LK_CLONES
void swizzle_row(uint32_t* __restrict d, const uint8_t* __restrict s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint32_t p;
        std::memcpy(&p, s + i * 4, 4);
        d[i] = (p & 0xff00ff00u) | ((p & 0xff) << 16) | ((p >> 16) & 0xff);
    }
}

void blend_solid(uint32_t* d, size_t n, uint32_t colour) {
    const uint32_t a = colour >> 24;
    // Alpha 0 leaves the pixels alone and 255 overwrites them; only values between need the
    // destination.
    if (a == 0 || n == 0) return;
    if (a == 255) {
        fill_row(d, n, colour);
        return;
    }
    uint16_t add[4];
    // These products are the same for the whole span. Channel 200 at alpha 128 gives 25727; over
    // 100 with `keep` 127 the sum is 38427, which comes out as 150.
    for (unsigned k = 0; k < 4; ++k) add[k] = static_cast<uint16_t>(((colour >> (8 * k)) & 0xff) * a + 127);
    blend_solid_row(reinterpret_cast<uint8_t*>(d), n, add, static_cast<uint16_t>(255 - a));
}

struct Scratch {
    std::vector<uint32_t> row;
    std::vector<uint32_t> mixed;
    std::vector<Tap> columns;
    std::vector<uint32_t> ia, ib, w; // texture columns of each pixel and the second one's weight
};

Scratch& scratch() {
    // One set per thread, so that threads drawing at the same time do not share rows. The buffers
    // keep their capacity between calls, but their contents mean nothing to the next one.
    thread_local Scratch s;
    return s;
}

uint32_t* row_at(uint32_t* pixels, size_t stride, int origin_x, int origin_y, int x, int y) {
    // The buffer's first word is the pixel at the origin, and `stride` counts pixels, not bytes.
    // With origin (100, 40) and stride 64, pixel (103, 42) is word 2 * 64 + 3 = 131. `x` and `y`
    // must not lie before the origin, or the unsigned conversion wraps.
    return pixels + size_t(y - origin_y) * stride + size_t(x - origin_x);
}

// A textured rectangle's corners with their coordinates, lowest x and y first.
struct RectMap {
    float x0, y0, x1, y1;
    float u0, v0, u1, v1;
};

RectMap rect_map(const RasterVertex& a, const RasterVertex& b) {
    RectMap m{a.x, a.y, b.x, b.y, a.u, a.v, b.u, b.v};
    // The texture coordinates swap along with the positions, so a mirrored image stays mirrored.
    if (m.x0 > m.x1) {
        std::swap(m.x0, m.x1);
        std::swap(m.u0, m.u1);
    }
    if (m.y0 > m.y1) {
        std::swap(m.y0, m.y1);
        std::swap(m.v0, m.v1);
    }
    return m;
}

double along(double centre, double from, double to, double t0, double t1) {
    // A centre at 10.5 between 10 and 14 gives 0.125 of the way. `from` and `to` must differ; a
    // rectangle of no width or height covers no pixel and is dropped before it gets here.
    return t0 + (centre - from) / (to - from) * (t1 - t0);
}

// Four 8-bit channels spread to 16-bit lanes, so that a lerp works on all at once.
inline uint64_t spread(uint32_t p) {
    uint64_t x = p;
    x = (x | (x << 16)) & 0x0000ffff0000ffffULL;
    return (x | (x << 8)) & 0x00ff00ff00ff00ffULL;
}

inline uint32_t pack(uint64_t x) {
    x &= 0x00ff00ff00ff00ffULL;
    x = (x | (x >> 8)) & 0x0000ffff0000ffffULL;
    return static_cast<uint32_t>(x | (x >> 16));
}

inline uint32_t lerp_spread(uint32_t p, uint32_t q, uint32_t w) {
    return pack((spread(p) * (256 - w) + spread(q) * w + 0x0080008000800080ULL) >> 8);
}

// Row a and row b mixed by w / 256, byte by byte.
LK_CLONES
void lerp_rows(uint8_t* __restrict d, const uint8_t* __restrict a, const uint8_t* __restrict b, size_t bytes,
               uint16_t w) {
    // The weights add up to 256, so a lane holds at most 255 * 256 + 128 = 65408 and does not
    // overflow.
    const auto keep = static_cast<uint16_t>(256 - w);
    size_t k = 0;
    for (; k + 16 <= bytes; k += 16) {
        Bytes16 x, y;
        std::memcpy(&x, a + k, 16);
        std::memcpy(&y, b + k, 16);
        const Lanes16 m = (__builtin_convertvector(x, Lanes16) * keep + __builtin_convertvector(y, Lanes16) * w + 128) >> 8;
        x = __builtin_convertvector(m, Bytes16);
        std::memcpy(d + k, &x, 16);
    }
    for (; k < bytes; ++k) {
        d[k] = static_cast<uint8_t>(static_cast<uint16_t>(a[k] * keep + b[k] * w + 128) >> 8);
    }
}

// The result is 0xff only if all `n` alphas are; no pixels also give 0xff. The loop has no early
// exit, so it can be vectorised.
LK_CLONES
uint32_t alpha_and(const uint8_t* __restrict s, size_t n) {
    uint8_t a = 0xff;
    for (size_t i = 0; i < n; ++i) a &= s[i * 4 + 3];
    return a;
}

// Interpolates the coverage alone, then multiplies it into the colour and blends a whole row at
// once. It rounds in the same order as `bilinear`: across both rows first, then between them.
void draw_alpha8_rect(const RasterTexture& t, const RectMap& m, uint32_t col, const PixelRect& r, uint32_t* pixels,
                      size_t stride, int ox, int oy) {
    const auto n = static_cast<size_t>(r.x1 - r.x0);
    Scratch& s = scratch();
    s.row.resize(n);
    s.columns.resize(n);
    // The columns are the same for each row, so they are worked out once, at pixel centres.
    for (size_t i = 0; i < n; ++i) s.columns[i] = tap(along(r.x0 + double(i) + 0.5, m.x0, m.x1, m.u0, m.u1), t.width);
    for (int y = r.y0; y < r.y1; ++y) {
        const Tap row = tap(along(y + 0.5, m.y0, m.y1, m.v0, m.v1), t.height);
        const uint8_t* a = texel_at(t, 0, row.a);
        const uint8_t* b = texel_at(t, 0, row.b);
        for (size_t i = 0; i < n; ++i) {
            const Tap& c = s.columns[i];
            const uint32_t top = (a[c.a] * (256 - c.w) + a[c.b] * c.w + 128) >> 8;
            const uint32_t bottom = (b[c.a] * (256 - c.w) + b[c.b] * c.w + 128) >> 8;
            const uint32_t alpha = (top * (256 - row.w) + bottom * row.w + 128) >> 8;
            s.row[i] = modulate(col, alpha << 24 | 0xffffffu);
        }
        blend_row(reinterpret_cast<uint8_t*>(row_at(pixels, stride, ox, oy, r.x0, y)),
                  reinterpret_cast<const uint8_t*>(s.row.data()), n);
    }
}

// Each output pixel mixed from two texels of `src` by w / 256, in target
// order; RGBA words hold R and B in one pair of 16-bit lanes, G and A in the
// other, so a pixel takes two multiplies a texel.
LK_CLONES
void mix_columns(uint32_t* __restrict out, const uint32_t* __restrict src, const uint32_t* __restrict ia,
                 const uint32_t* __restrict ib, const uint32_t* __restrict w, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = src[ia[i]], q = src[ib[i]], wq = w[i], wp = 256 - wq;
        const uint32_t rb = (((p & 0xff00ffu) * wp + (q & 0xff00ffu) * wq + 0x800080u) >> 8) & 0xff00ffu;
        // Green and alpha are moved down by 8 before the multiply; the weights of 256 leave the
        // results back in bits 8..15 and 24..31, so no shift follows. The largest lane value is
        // 65408, so none carries into its neighbour.
        const uint32_t ga = (((p >> 8) & 0xff00ffu) * wp + ((q >> 8) & 0xff00ffu) * wq + 0x800080u) & 0xff00ff00u;
        // Red moves up to bits 16..23 and blue down to 0..7; the other copy of each falls off the
        // end of the word.
        out[i] = ga | (rb << 16) | (rb >> 16);
    }
}

void draw_textured_rect(const RasterFrame& frame, const RasterPrim& p, const PixelRect& r, uint32_t* pixels,
                        size_t stride, int ox, int oy) {
    const RasterTexture& t = frame.textures[p.texture];
    const RectMap m = rect_map(frame.vertices[p.first], frame.vertices[p.first + 1]);
    const uint32_t col = target_from_imgui(frame.vertices[p.first].col);
    // Coverage textures have one byte per texel, which the word-wise loops below cannot read.
    if (t.format == TexelFormat::Alpha8) {
        draw_alpha8_rect(t, m, col, r, pixels, stride, ox, oy);
        return;
    }
    const auto n = static_cast<size_t>(r.x1 - r.x0);
    Scratch& s = scratch();
    s.row.resize(n);
    s.ia.resize(n);
    s.ib.resize(n);
    s.w.resize(n);
    bool whole_columns = true;
    // The range of texture columns in use, so that only that part of the source rows is mixed.
    uint32_t lo = UINT32_MAX, hi = 0;
    for (size_t i = 0; i < n; ++i) {
        const Tap c = tap(along(r.x0 + double(i) + 0.5, m.x0, m.x1, m.u0, m.u1), t.width);
        s.ia[i] = c.a;
        s.ib[i] = c.b;
        s.w[i] = c.w;
        whole_columns = whole_columns && c.w == 0;
        lo = std::min({lo, c.a, c.b});
        hi = std::max({hi, c.a, c.b});
    }
    for (size_t i = 0; i < n; ++i) {
        // Made relative to `lo`, because the row pointers below start there: with `lo` = 40,
        // column 43 becomes 3.
        s.ia[i] -= lo;
        s.ib[i] -= lo;
    }
    // On whole texels one texel for one pixel: a straight copy.
    const bool copy = whole_columns && (n == 1 || (s.ia[n - 1] > s.ia[0] && s.ia[n - 1] - s.ia[0] == n - 1));
    // Opaque texels in white land as they are.
    const bool direct = t.opaque && col == 0xffffffffu;
    const size_t span = size_t{hi - lo + 1};
    std::vector<uint32_t>& mixed = s.mixed;
    for (int y = r.y0; y < r.y1; ++y) {
        const Tap row = tap(along(y + 0.5, m.y0, m.y1, m.v0, m.v1), t.height);
        uint32_t* dst = row_at(pixels, stride, ox, oy, r.x0, y);
        // Without blending, the row goes straight to its destination; otherwise it is built in the
        // scratch row first.
        uint32_t* out = direct ? dst : s.row.data();
        const uint8_t* a = texel_at(t, lo, row.a);
        // The straight copy also needs the row to fall on whole texels, which is decided for each
        // row.
        if (copy && row.w == 0) {
            swizzle_row(out, a + size_t{s.ia[0]} * 4, n);
        } else {
            // The two source rows mixed first, then each pixel from its two columns.
            const uint32_t* source = reinterpret_cast<const uint32_t*>(a);
            if (row.w != 0) {
                mixed.resize(span);
                // Still in the texture's byte order; `mix_columns` swaps red and blue afterwards,
                // as it does for an unmixed row.
                lerp_rows(reinterpret_cast<uint8_t*>(mixed.data()), a, texel_at(t, lo, row.b), span * 4,
                          static_cast<uint16_t>(row.w));
                source = mixed.data();
            }
            mix_columns(out, source, s.ia.data(), s.ib.data(), s.w.data(), n);
        }
        if (direct) continue;
        if (col != 0xffffffffu) {
            for (size_t i = 0; i < n; ++i) out[i] = modulate(col, out[i]);
        }
        blend_row(reinterpret_cast<uint8_t*>(dst), reinterpret_cast<const uint8_t*>(out), n);
    }
}

void draw_solid_rect(const RasterPrim& p, const PixelRect& r, uint32_t* pixels, size_t stride, int ox, int oy) {
    for (int y = r.y0; y < r.y1; ++y) {
        blend_solid(row_at(pixels, stride, ox, oy, r.x0, y), static_cast<size_t>(r.x1 - r.x0), p.solid);
    }
}

// An edge a -> b of a triangle wound so that its inside is positive.
struct Edge {
    int64_t ax, ay, dx, dy;
    int64_t bias; // 0 on a top or left edge (its pixels belong to it), else 1
};

Edge make_edge(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    Edge e{ax, ay, bx - ax, by - ay, 1};
    // With y downwards and the inside positive, a top edge runs right and a left edge runs up. A
    // neighbouring triangle runs the shared edge the other way, so a pixel centre exactly on it
    // belongs to just one of the two: no gap and no double blend.
    if ((e.dy == 0 && e.dx > 0) || e.dy < 0) e.bias = 0;
    return e;
}

// floor(n / d) for d > 0, stepped from row to row without a division.
struct Quotient {
    // Keeps n = q * d + r with 0 <= r < d. `dr` lies in the same range even for a negative step,
    // so one subtraction per row is enough. For n = 7, d = 4, step = 6: q = 1, r = 3, then q = 3,
    // r = 1, which is 13 / 4.
    int64_t q = 0, r = 0, d = 1, dq = 0, dr = 0;
    void init(int64_t n, int64_t divisor, int64_t step) {
        d = divisor;
        q = floor_div(n, d);
        r = n - q * d;
        dq = floor_div(step, d);
        dr = step - dq * d;
    }
    void next() {
        q += dq;
        r += dr;
        if (r >= d) {
            r -= d;
            ++q;
        }
    }
};

// Where an edge cuts each row: inside is dx * (cy - ay) - dy * (cx - ax) >= bias
// at pixel centres cx = 256 px + 128, a first or a last pixel per row.
struct EdgeSpan {
    // A left edge limits the first pixel of a row, a right edge the last, and a horizontal one
    // admits or rejects whole rows.
    enum Kind : uint8_t { Left, Right, Flat } kind = Flat;
    Quotient bound;
    int64_t flat = 0; // Flat: inside on every pixel when >= 0 (it changes by dx * 256 a row)
    int64_t flat_step = 0;

    EdgeSpan(const Edge& e, int64_t cy) {
        // k + m * (256 px + 128) >= 0
        const int64_t k = e.dx * (cy - e.ay) + e.dy * e.ax - e.bias;
        // `k` gathers what does not depend on the column, with the bias already taken off; `m` is
        // the factor of the pixel centre, and its sign tells left from right.
        const int64_t m = -e.dy;
        const int64_t row_step = e.dx * SUBPIXEL; // of k
        if (m == 0) {
            flat = k;
            flat_step = row_step;
        } else if (m > 0) {
            // px >= ceil((-k - 128 m) / 256 m)
            kind = Left;
            const int64_t d = m * SUBPIXEL;
            // Adding d - 1 turns the floor into a ceiling, and the step is negated because the
            // numerator holds -k. For a vertical left edge at x = 2.5 and one pixel long, this is
            // 196607 / 65536, so 2: the centre on the edge is inside.
            bound.init(-k - m * HALF + d - 1, d, -row_step);
        } else {
            // px <= floor((k - 128 m') / 256 m'), m' = -m
            kind = Right;
            // The same line as a right edge has bias 1 and gives 131071 / 65536, so 1: pixel 2 is
            // left to the neighbour.
            bound.init(k + m * HALF, -m * SUBPIXEL, row_step);
        }
    }
    // Narrows [lo, hi) for the current row, then moves to the next.
    void clip(int64_t& lo, int64_t& hi) {
        // Must run once for each row, empty ones included, since it also moves the edge on to the
        // next.
        switch (kind) {
        case Left:
            lo = std::max(lo, bound.q);
            bound.next();
            break;
        case Right:
            // `bound.q` is the last pixel inside, while `hi` is exclusive.
            hi = std::min(hi, bound.q + 1);
            bound.next();
            break;
        case Flat:
            if (flat < 0) hi = lo;
            flat += flat_step;
            break;
        }
    }
};

struct Plane {
    float at = 0, dx = 0, dy = 0; // value at the first vertex and its slopes
    float value(float x, float y, float x0, float y0) const { return at + (x - x0) * dx + (y - y0) * dy; }
};

Plane plane(float a0, float a1, float a2, float x10, float y10, float x20, float y20, float inv_area) {
    // Solves for the slopes from the two sides leaving the first vertex. With values 0, 10 and 0
    // at (0, 0), (5, 0) and (0, 5), dx = 10 * 5 / 25 = 2 and dy = 0.
    return Plane{a0, ((a1 - a0) * y20 - (a2 - a0) * y10) * inv_area, ((a2 - a0) * x10 - (a1 - a0) * x20) * inv_area};
}

void draw_triangle(const RasterFrame& frame, const RasterPrim& p, const PixelRect& r, uint32_t* pixels, size_t stride,
                   int ox, int oy) {
    const RasterVertex* v[3] = {&frame.vertices[p.first], &frame.vertices[p.first + 1], &frame.vertices[p.first + 2]};
    int64_t x[3], y[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = fixed(v[i]->x);
        y[i] = fixed(v[i]->y);
    }
    // Twice the signed area, exact in fixed point. Zero means no inside, and leaving then also
    // avoids the division for `inv_area`.
    int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    if (area == 0) return;
    if (area < 0) {
        // Turning the winding round makes the inside positive for the edge tests; the vertex
        // pointers swap too, so colours and coordinates stay with their corners.
        std::swap(v[1], v[2]);
        std::swap(x[1], x[2]);
        std::swap(y[1], y[2]);
    }
    const Edge edges[3] = {make_edge(x[0], y[0], x[1], y[1]), make_edge(x[1], y[1], x[2], y[2]),
                           make_edge(x[2], y[2], x[0], y[0])};

    const bool solid = p.kind == PrimKind::SolidTriangle;
    const RasterTexture& t = frame.textures[p.texture];
    const float x10 = v[1]->x - v[0]->x, y10 = v[1]->y - v[0]->y, x20 = v[2]->x - v[0]->x, y20 = v[2]->y - v[0]->y;
    const float inv_area = 1.0f / (x10 * y20 - x20 * y10);
    Plane planes[6];
    if (!solid) {
        for (unsigned c = 0; c < 4; ++c) {
            const unsigned shift = 8 * c;
            planes[c] = plane(float(channel(v[0]->col, shift)), float(channel(v[1]->col, shift)),
                              float(channel(v[2]->col, shift)), x10, y10, x20, y20, inv_area);
        }
        planes[4] = plane(v[0]->u, v[1]->u, v[2]->u, x10, y10, x20, y20, inv_area);
        planes[5] = plane(v[0]->v, v[1]->v, v[2]->v, x10, y10, x20, y20, inv_area);
    }
    const bool uv_constant = v[0]->u == v[1]->u && v[1]->u == v[2]->u && v[0]->v == v[1]->v && v[1]->v == v[2]->v;
    // With one texture coordinate throughout, a single sample serves all pixels.
    const uint32_t texel = uv_constant ? sample(t, v[0]->u, v[0]->v) : 0;

    // The edges start at the first row drawn, not at the top of the triangle, so a small area
    // costs no rows above it.
    const int64_t first_cy = int64_t{r.y0} * SUBPIXEL + HALF;
    EdgeSpan spans[3] = {EdgeSpan(edges[0], first_cy), EdgeSpan(edges[1], first_cy), EdgeSpan(edges[2], first_cy)};
    for (int py = r.y0; py < r.y1; ++py) {
        int64_t lo = r.x0, hi = r.x1;
        for (EdgeSpan& e : spans) e.clip(lo, hi);
        // Placed after `clip`, so the edges have already moved on when an empty row is skipped.
        if (lo >= hi) continue;
        uint32_t* row = row_at(pixels, stride, ox, oy, static_cast<int>(lo), py);
        if (solid) {
            blend_solid(row, static_cast<size_t>(hi - lo), p.solid);
            continue;
        }
        // Attributes at the span's first pixel centre, then stepped along it.
        const float fx0 = float(lo) + 0.5f - v[0]->x, fy = float(py) + 0.5f - v[0]->y;
        float c[6], dc[6];
        for (unsigned k = 0; k < 6; ++k) {
            c[k] = planes[k].at + fx0 * planes[k].dx + fy * planes[k].dy;
            dc[k] = planes[k].dx;
        }
        constexpr float INV = 1.0f / 255.0f;
        for (int64_t px = lo; px < hi; ++px, ++row) {
            const uint32_t tex = uv_constant ? texel : sample(t, c[4], c[5]);
            // Interpolation can land slightly outside 0..255 at the borders.
            const float ca = std::clamp(c[3], 0.0f, 255.0f);
            const float sa = ca * float(channel(tex, 24)) * INV;
            if (sa > 0.0f) {
                const float keep = 255.0f - sa;
                const uint32_t d = *row;
                // Colour (IM_COL32 order: r g b a) times texel (target order).
                auto mixc = [&](float sc, unsigned shift) {
                    // Colour times texel, back in 0..255. A source of 200 with `sa` = 127.5 over
                    // 100 gives (25500 + 12750) / 255 = 150.
                    const float src = std::clamp(sc, 0.0f, 255.0f) * float(channel(tex, shift)) * INV;
                    const float out = (src * sa + float(channel(d, shift)) * keep) * INV;
                    return static_cast<uint32_t>(out + 0.5f) << shift;
                };
                *row = (d & 0xff000000u) | mixc(c[0], 16) | mixc(c[1], 8) | mixc(c[2], 0);
            }
            for (unsigned k = 0; k < 6; ++k) c[k] += dc[k];
        }
    }
}

bool same_pos(float a, float b) { return a == b; }

// Indices a b c a c d over an axis-aligned rectangle a b c d with texture
// coordinates along its axes and one colour: what ImGui's PrimRect and
// PrimRectUV write (rectangles, images, glyphs).
bool axis_aligned_quad(const ImDrawIdx* idx, const ImDrawVert* vtx, const ImDrawVert*& a, const ImDrawVert*& c) {
    // Reads six indices, so the caller must know that many are left.
    if (idx[3] != idx[0] || idx[4] != idx[2]) return false;
    const ImDrawVert& va = vtx[idx[0]];
    const ImDrawVert& vb = vtx[idx[1]];
    const ImDrawVert& vc = vtx[idx[2]];
    const ImDrawVert& vd = vtx[idx[5]];
    if (va.col != vb.col || va.col != vc.col || va.col != vd.col) return false;
    // a to b runs along x and b to c along y, in position and in texture alike, so corners a and c
    // alone describe the rectangle. A turned or skewed one fails and is drawn as two triangles.
    const bool rows_first = same_pos(va.pos.y, vb.pos.y) && same_pos(vb.pos.x, vc.pos.x) &&
                            same_pos(vc.pos.y, vd.pos.y) && same_pos(vd.pos.x, va.pos.x) && va.uv.y == vb.uv.y &&
                            vb.uv.x == vc.uv.x && vc.uv.y == vd.uv.y && vd.uv.x == va.uv.x;
    if (!rows_first) return false;
    a = &va;
    c = &vc;
    return true;
}

struct Builder {
    const ImDrawData& data;
    RasterFrame& frame;
    RasterVertex place(const ImDrawVert& v) const {
        // From points to framebuffer pixels, then to the subpixel grid: at a scale of 1.5, x =
        // 10.1 becomes 15.15 and then 15.1484375.
        return RasterVertex{snap((v.pos.x - data.DisplayPos.x) * data.FramebufferScale.x),
                            snap((v.pos.y - data.DisplayPos.y) * data.FramebufferScale.y), v.uv.x, v.uv.y, v.col};
    }
};

PixelRect rect_cover(const RasterVertex& a, const RasterVertex& b) {
    const int64_t x0 = fixed(std::min(a.x, b.x)), x1 = fixed(std::max(a.x, b.x));
    const int64_t y0 = fixed(std::min(a.y, b.y)), y1 = fixed(std::max(a.y, b.y));
    // The far edges use the same rule as the near ones and so are exclusive: 10.5 to 12.5 covers
    // columns 10 and 11, and a rectangle starting at 12.5 begins with column 12.
    return PixelRect{first_covered(x0), first_covered(y0), first_covered(x1), first_covered(y1)};
}

inline int floor_int(float x) {
    // The cast cuts towards zero, so -0.5 gives 0 and is then corrected to -1.
    const int i = static_cast<int>(x);
    return x < static_cast<float>(i) ? i - 1 : i;
}

PixelRect triangle_box(const RasterVertex* v) {
    const float x0 = std::min({v[0].x, v[1].x, v[2].x}), x1 = std::max({v[0].x, v[1].x, v[2].x});
    const float y0 = std::min({v[0].y, v[1].y, v[2].y}), y1 = std::max({v[0].y, v[1].y, v[2].y});
    // A pixel beyond the ceiling on the far sides: nothing past it can hold a centre inside.
    return PixelRect{floor_int(x0), floor_int(y0), floor_int(x1) + 2, floor_int(y1) + 2};
}

// ImGui's OpenGL 3 backend's scissor, in top-down rows.
PixelRect scissor(const ImDrawData& data, const ImVec4& clip, int fb_height) {
    const ImVec2 off = data.DisplayPos, scale = data.FramebufferScale;
    const float x0 = (clip.x - off.x) * scale.x, y0 = (clip.y - off.y) * scale.y;
    const float x1 = (clip.z - off.x) * scale.x, y1 = (clip.w - off.y) * scale.y;
    if (x1 <= x0 || y1 <= y0) return {};
    // OpenGL counts rows from the bottom, and cutting to whole numbers there gives other rows than
    // from the top. For a height of 100 and y from 10.4 to 20.7, sy = 79 and sh = 10, so rows 11
    // to 20.
    const int sx = static_cast<int>(x0), sy = static_cast<int>(float(fb_height) - y1);
    const int sw = static_cast<int>(x1 - x0), sh = static_cast<int>(y1 - y0);
    return PixelRect{sx, fb_height - sy - sh, sx + sw, fb_height - sy};
}

} // namespace

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
    PixelRect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    // All empty results come out as the same value, whatever the inputs.
    if (r.empty()) return {};
    return r;
}

bool all_opaque(const uint8_t* rgba, size_t count) {
    // A transparent pixel ends the search after its chunk of 16384, while the loop within a chunk
    // stays free of branches.
    constexpr size_t CHUNK = 1 << 14;
    for (size_t i = 0; i < count; i += CHUNK) {
        if (alpha_and(rgba + i * 4, std::min(CHUNK, count - i)) != 0xff) return false;
    }
    return true;
}

uint32_t blend_over(uint32_t dst, uint32_t src) {
    const uint32_t a = src >> 24;
    // The destination keeps its own alpha; only the three colours are mixed.
    uint32_t out = dst & 0xff000000u;
    for (unsigned s = 0; s < 24; s += 8) out |= uint32_t{div255(channel(src, s) * a + channel(dst, s) * (255 - a))} << s;
    return out;
}

void prepare_frame(const ImDrawData& draw_data, const TextureLookup& lookup, int width, int height,
                   RasterFrame& frame) {
    // The last frame's primitives stay usable where the geometry is the same.
    const bool reusable = frame.last_width == width && frame.last_height == height &&
                          frame.display_pos.x == draw_data.DisplayPos.x &&
                          frame.display_pos.y == draw_data.DisplayPos.y &&
                          frame.scale.x == draw_data.FramebufferScale.x && frame.scale.y == draw_data.FramebufferScale.y;
    // Swapped, not copied: last frame's lists stay readable for reuse, and the older buffers are
    // filled again without new allocations. This must precede the clearing below.
    std::swap(frame.prims, frame.last_prims);
    std::swap(frame.vertices, frame.last_vertices);
    std::swap(frame.commands, frame.last_commands);
    size_t command_count = 0;
    frame.last_width = frame.width = width;
    frame.last_height = frame.height = height;
    frame.display_pos = draw_data.DisplayPos;
    frame.scale = draw_data.FramebufferScale;
    frame.vertices.clear();
    frame.prims.clear();
    frame.textures.clear();
    // Rounded up, so the last band may be shorter than the others.
    const size_t bands = static_cast<size_t>((height + BAND_ROWS - 1) / BAND_ROWS);
    frame.bands.resize(bands);
    for (auto& band : frame.bands) band.clear();
    const PixelRect screen{0, 0, width, height};
    Builder b{draw_data, frame};

    // Remembers the last texture looked up. Commands in a row with the same id share one entry;
    // one that comes back after another is listed again.
    ImTextureID last_id = nullptr;
    uint32_t last_index = 0;
    bool last_known = false;
    // Solid primitives mostly sample one texel (the atlas's white pixel).
    struct {
        uint32_t texture = UINT32_MAX;
        float u = -1, v = -1;
        uint32_t texel = 0;
    } sampled;
    auto texel_of = [&](const RasterTexture& tex, uint32_t index, float u, float v) {
        // Remembers one texel. The starting index is that of no texture in the list, so the first
        // call samples.
        if (sampled.texture != index || sampled.u != u || sampled.v != v) {
            sampled.texture = index;
            sampled.u = u;
            sampled.v = v;
            sampled.texel = sample(tex, u, v);
        }
        return sampled.texel;
    };
    // Upper bounds: a rectangle stores 2 vertices for 6 indices, a triangle 3 for 3, and a
    // primitive uses at least 3 indices.
    frame.vertices.reserve(static_cast<size_t>(draw_data.TotalIdxCount));
    frame.prims.reserve(static_cast<size_t>(draw_data.TotalIdxCount) / 3);
    auto add = [&](const RasterPrim& from, const RasterVertex* verts, size_t count, uint64_t seed) {
        // Primitives wholly clipped away are not stored, so the ones in the list have at least one
        // pixel in their bounds.
        if (from.bounds.empty()) return;
        const auto index = static_cast<uint32_t>(frame.prims.size());
        RasterPrim& prim = frame.prims.emplace_back(from);
        prim.first = static_cast<uint32_t>(frame.vertices.size());
        for (size_t k = 0; k < count; ++k) frame.vertices.push_back(verts[k]);
        // A primitive taken over from the last frame keeps its hash.
        if (seed != 0) prim.hash = hash_bytes(mix(seed, static_cast<uint64_t>(prim.kind)), verts, count * sizeof(RasterVertex));
        // `y1` is exclusive, so a primitive ending exactly where a band starts is not listed
        // there. The bounds lie within the screen, which keeps the band index in range, and adding
        // in draw order keeps each band's list in painting order.
        for (int band = prim.bounds.y0 / BAND_ROWS; band <= (prim.bounds.y1 - 1) / BAND_ROWS; ++band) {
            frame.bands[static_cast<size_t>(band)].push_back(index);
        }
    };

    for (int l = 0; l < draw_data.CmdListsCount; ++l) {
        const ImDrawList* list = draw_data.CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback != nullptr) continue;
            const PixelRect clip = intersect(scissor(draw_data, cmd.ClipRect, height), screen);
            if (clip.empty()) continue;
            if (!last_known || cmd.TextureId != last_id) {
                const RasterTexture* t = lookup ? lookup(cmd.TextureId) : nullptr;
                last_id = cmd.TextureId;
                last_known = true;
                // Marks a texture that cannot be drawn; its commands are then skipped without
                // another lookup.
                if (t == nullptr || t->pixels == nullptr || t->width == 0 || t->height == 0) {
                    last_index = UINT32_MAX;
                } else {
                    last_index = static_cast<uint32_t>(frame.textures.size());
                    frame.textures.push_back(*t);
                }
            }
            if (last_index == UINT32_MAX) continue;
            const RasterTexture& tex = frame.textures[last_index];
            // The start of the hash takes the texture's id and the clip rectangle, so equal
            // corners under another clip hash differently. The texture's pixels are not part of
            // it.
            uint64_t seed = mix(reinterpret_cast<uintptr_t>(cmd.TextureId), uint64_t(uint32_t(clip.x0)) |
                                                                                  uint64_t(uint32_t(clip.y0)) << 32);
            seed = mix(seed, uint64_t(uint32_t(clip.x1)) | uint64_t(uint32_t(clip.y1)) << 32);

            const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
            const ImDrawVert* vtx = list->VtxBuffer.Data + cmd.VtxOffset;
            // Vertices left from this command's offset on; the comparison with last frame's copy
            // must not read beyond them.
            const size_t vtx_available = static_cast<size_t>(list->VtxBuffer.Size) - cmd.VtxOffset;
            // Entries are used again in place, so their index and vertex copies keep their
            // capacity.
            if (command_count == frame.commands.size()) frame.commands.emplace_back();
            CommandCache& cache = frame.commands[command_count];
            const CommandCache* old = nullptr;
            // Commands are matched by their place among those drawn, and must agree in texture and
            // clip, since the stored bounds depend on the clip.
            if (reusable && command_count < frame.last_commands.size()) {
                const CommandCache& last = frame.last_commands[command_count];
                if (last.texture == cmd.TextureId && last.clip == clip) old = &last;
            }
            ++command_count;
            unsigned i = 0;
            uint32_t vertex_begin = UINT32_MAX, vertex_end = 0;
            const size_t cache_prims = frame.prims.size();
            if (old != nullptr) {
                // The primitives of the unchanged beginning come over as they were.
                const size_t same_indices = static_cast<size_t>(
                    std::mismatch(old->indices.begin(),
                                  old->indices.begin() + std::min<ptrdiff_t>(old->indices.size(), cmd.ElemCount), idx)
                        .first -
                    old->indices.begin());
                // Indices count from `vtx`, while the cached copy starts at the lowest vertex
                // used.
                const ImDrawVert* from = vtx + old->vertex_begin;
                const size_t vcount = std::min(old->vertices.size(),
                                               vtx_available - std::min<size_t>(vtx_available, old->vertex_begin));
                size_t same_vertices = 0;
                constexpr size_t STEP = 256;
                // Compares 256 vertices at a time, then looks through the first block that differs
                // one by one. That inner loop ends because the block is known to hold a
                // difference.
                while (same_vertices < vcount) {
                    const size_t n = std::min(STEP, vcount - same_vertices);
                    if (std::memcmp(old->vertices.data() + same_vertices, from + same_vertices, n * sizeof(ImDrawVert)) !=
                        0) {
                        while (std::memcmp(old->vertices.data() + same_vertices, from + same_vertices,
                                           sizeof(ImDrawVert)) == 0) {
                            ++same_vertices;
                        }
                        break;
                    }
                    same_vertices += n;
                }
                for (size_t j = 0; j < old->prim_count; ++j) {
                    const RasterPrim& p = frame.last_prims[old->first_prim + j];
                    // `vertex_end` covers the primitives before this one too, so all that went
                    // into it must be unchanged. With primitives ending at indices 6, 12 and 24
                    // and 20 equal indices, two are taken over and building resumes at index 12.
                    if (p.index_end > same_indices || p.vertex_end > old->vertex_begin + same_vertices) break;
                    RasterPrim copy = p;
                    // A texture's place in the list can change from frame to frame.
                    copy.texture = last_index;
                    add(copy, frame.last_vertices.data() + p.first, p.kind == PrimKind::SolidRect ||
                                                                      p.kind == PrimKind::TexturedRect ? 2 : 3, 0);
                    i = p.index_end;
                    vertex_begin = old->vertex_begin;
                    vertex_end = p.vertex_end;
                }
            }
            // Widens the range of vertices this command uses, for the copy kept for the next
            // frame, and passes the new index position through.
            auto consumed = [&](unsigned end, std::initializer_list<ImDrawIdx> used) {
                for (ImDrawIdx u : used) {
                    vertex_begin = std::min<uint32_t>(vertex_begin, u);
                    vertex_end = std::max<uint32_t>(vertex_end, uint32_t{u} + 1);
                }
                return end;
            };
            // A rectangle takes six indices and a triangle three; one or two left over at the end
            // are ignored.
            for (; i + 3 <= cmd.ElemCount;) {
                const ImDrawVert* a = nullptr;
                const ImDrawVert* c = nullptr;
                RasterPrim prim;
                prim.texture = last_index;
                prim.clip = clip;
                if (i + 6 <= cmd.ElemCount && axis_aligned_quad(idx + i, vtx, a, c)) {
                    const RasterVertex corners[2] = {b.place(*a), b.place(*c)};
                    const bool solid = a->uv.x == c->uv.x && a->uv.y == c->uv.y;
                    prim.kind = solid ? PrimKind::SolidRect : PrimKind::TexturedRect;
                    if (solid) prim.solid = modulate(target_from_imgui(a->col), texel_of(tex, last_index, a->uv.x, a->uv.y));
                    // Set only where each pixel in the bounds is fully replaced, because
                    // `draw_area` leaves out what lies beneath.
                    prim.opaque = solid ? (prim.solid >> 24) == 0xff
                                        : (a->col >> 24) == 0xff && tex.opaque && tex.format == TexelFormat::Rgba;
                    prim.bounds = intersect(rect_cover(corners[0], corners[1]), clip);
                    i = consumed(i + 6, {idx[i], idx[i + 1], idx[i + 2], idx[i + 5]});
                    prim.index_end = i;
                    prim.vertex_end = vertex_end;
                    add(prim, corners, 2, seed);
                    continue;
                }
                const ImDrawVert& v0 = vtx[idx[i]];
                const ImDrawVert& v1 = vtx[idx[i + 1]];
                const ImDrawVert& v2 = vtx[idx[i + 2]];
                const RasterVertex tri[3] = {b.place(v0), b.place(v1), b.place(v2)};
                const bool solid = v0.col == v1.col && v1.col == v2.col && v0.uv.x == v1.uv.x &&
                                   v1.uv.x == v2.uv.x && v0.uv.y == v1.uv.y && v1.uv.y == v2.uv.y;
                prim.kind = solid ? PrimKind::SolidTriangle : PrimKind::Triangle;
                if (solid) prim.solid = modulate(target_from_imgui(v0.col), texel_of(tex, last_index, v0.uv.x, v0.uv.y));
                // Runs before the test for transparency, so that triangles not drawn still count
                // in the range of vertices.
                i = consumed(i + 3, {idx[i], idx[i + 1], idx[i + 2]});
                // Triangles with no alpha at any corner would change no pixel and are left out.
                if (!(solid && (prim.solid >> 24) == 0) && !(!solid && v0.col >> 24 == 0 && v1.col >> 24 == 0 &&
                                                             v2.col >> 24 == 0)) {
                    prim.bounds = intersect(triangle_box(tri), clip);
                    prim.index_end = i;
                    prim.vertex_end = vertex_end;
                    add(prim, tri, 3, seed);
                }
            }
            // If no primitive was read, the range is still the inverted starting one; this makes
            // it empty.
            if (vertex_begin > vertex_end) vertex_begin = vertex_end;
            cache.texture = cmd.TextureId;
            cache.clip = clip;
            // Copies, so that the next frame can compare against this one after ImGui has written
            // new lists.
            cache.indices.assign(idx, idx + cmd.ElemCount);
            cache.vertex_begin = vertex_begin;
            cache.vertices.assign(vtx + std::min<size_t>(vertex_begin, vtx_available),
                                  vtx + std::min<size_t>(vertex_end, vtx_available));
            cache.first_prim = cache_prims;
            cache.prim_count = frame.prims.size() - cache_prims;
        }
    }
    // Drops entries left over from a frame with more commands.
    frame.commands.resize(command_count);
}

void draw_area(const RasterFrame& frame, const std::vector<uint32_t>& prims, PixelRect area, uint32_t* pixels,
               size_t stride, int origin_x, int origin_y) {
    area = intersect(area, PixelRect{0, 0, frame.width, frame.height});
    if (area.empty()) return;
    // What lies under the last opaque primitive covering the whole area is never seen.
    size_t first = prims.size();
    // Searches from the top down, so the first hit leaves the fewest primitives to paint.
    for (size_t k = prims.size(); k-- > 0;) {
        const RasterPrim& p = frame.prims[prims[k]];
        if (p.opaque && intersect(p.bounds, area) == area) {
            first = k;
            break;
        }
    }
    if (first == prims.size()) {
        // No primitive covers the area whole, so it is cleared and painted from the bottom;
        // otherwise the covering one overwrites all its pixels and needs no clearing.
        first = 0;
        for (int y = area.y0; y < area.y1; ++y) {
            fill_row(row_at(pixels, stride, origin_x, origin_y, area.x0, y), static_cast<size_t>(area.x1 - area.x0),
                     0xff000000u | CLEAR_COLOUR);
        }
    }
    for (size_t k = first; k < prims.size(); ++k) {
        const uint32_t index = prims[k];
        const RasterPrim& p = frame.prims[index];
        // Clipped to the area as well, since a primitive listed in a band can reach beyond it.
        const PixelRect r = intersect(p.bounds, area);
        if (r.empty()) continue;
        switch (p.kind) {
        case PrimKind::SolidRect:
            draw_solid_rect(p, r, pixels, stride, origin_x, origin_y);
            break;
        case PrimKind::TexturedRect:
            draw_textured_rect(frame, p, r, pixels, stride, origin_x, origin_y);
            break;
        case PrimKind::SolidTriangle:
        case PrimKind::Triangle:
            draw_triangle(frame, p, r, pixels, stride, origin_x, origin_y);
            break;
        }
    }
}

void draw_frame(const RasterFrame& frame, uint32_t* pixels, size_t stride) {
    for (size_t band = 0; band < frame.bands.size(); ++band) {
        const int y0 = static_cast<int>(band) * BAND_ROWS;
        // The bands do not overlap, so a primitive spanning several is painted in pieces and
        // blended once per pixel.
        draw_area(frame, frame.bands[band], PixelRect{0, y0, frame.width, std::min(frame.height, y0 + BAND_ROWS)},
                  pixels, stride, 0, 0);
    }
}
