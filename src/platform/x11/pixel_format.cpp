#include "platform/x11/pixel_format.hpp"

#include <bit>
#include <cstring>
#include <string>

namespace {

constexpr bool HOST_LITTLE_ENDIAN = std::endian::native == std::endian::little;

// Shift of memory byte `index` (0 = lowest address) in a host-order word.
constexpr unsigned host_shift(unsigned index) { return HOST_LITTLE_ENDIAN ? 8 * index : 8 * (3 - index); }

// RGBA bytes in memory order as one host-order word.
constexpr unsigned R_OUT = host_shift(0), G_OUT = host_shift(1), B_OUT = host_shift(2);
constexpr uint32_t ALPHA_OUT = uint32_t{0xff} << host_shift(3);

std::string hex(uint64_t value) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 0xf]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

// The memory byte that holds an 8-bit channel of a 32-bit pixel, or -1.
int channel_byte(uint64_t mask, bool msb_first) {
    for (unsigned byte = 0; byte < 4; ++byte) {
        if (mask == uint64_t{0xff} << (8 * byte)) return static_cast<int>(msb_first ? 3 - byte : byte);
    }
    return -1;
}

inline uint32_t to_rgba(uint32_t p, unsigned rs, unsigned gs, unsigned bs) {
    return (((p >> rs) & 0xff) << R_OUT) | (((p >> gs) & 0xff) << G_OUT) | (((p >> bs) & 0xff) << B_OUT) | ALPHA_OUT;
}

// Fixed-size blocks give the vectoriser a loop with no remainder, which it
// takes even under -O2's cheapest cost model; the tail goes one by one.
// The AVX2 clone, picked at load time where the processor has it, does
// twice the pixels per instruction of the SSE2 baseline.
constexpr size_t BLOCK = 16;

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void convert_row(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t n, unsigned rs, unsigned gs,
                 unsigned bs) {
    size_t i = 0;
    for (; i + BLOCK <= n; i += BLOCK) {
        const uint8_t* s = src + i * 4;
        uint8_t* d = dst + i * 4;
        for (size_t k = 0; k < BLOCK; ++k) {
            uint32_t p;
            std::memcpy(&p, s + k * 4, 4);
            const uint32_t out = to_rgba(p, rs, gs, bs);
            std::memcpy(d + k * 4, &out, 4);
        }
    }
    for (; i < n; ++i) {
        uint32_t p;
        std::memcpy(&p, src + i * 4, 4);
        const uint32_t out = to_rgba(p, rs, gs, bs);
        std::memcpy(dst + i * 4, &out, 4);
    }
}

// c * keep / 255 rounded to nearest, without a division; 16 bits suffice,
// which lets the vectoriser work on many channels at once.
inline uint8_t scale_channel(uint8_t c, uint16_t keep) {
    const auto x = static_cast<uint16_t>(c * keep + 127);
    return static_cast<uint8_t>(static_cast<uint16_t>(x + 1 + (x >> 8)) >> 8);
}

inline uint32_t from_rgba(uint32_t p, unsigned rs, unsigned gs, unsigned bs) {
    return (((p >> R_OUT) & 0xff) << rs) | (((p >> G_OUT) & 0xff) << gs) | (((p >> B_OUT) & 0xff) << bs);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void convert_row_from_rgba(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t n, unsigned rs,
                           unsigned gs, unsigned bs, uint16_t keep) {
    // Scaled first, channel by channel, then moved into place, a block at a time.
    size_t i = 0;
    uint8_t scaled[BLOCK * 4];
    for (; i + BLOCK <= n; i += BLOCK) {
        for (size_t k = 0; k < BLOCK * 4; ++k) scaled[k] = scale_channel(src[i * 4 + k], keep);
        for (size_t k = 0; k < BLOCK; ++k) {
            uint32_t p;
            std::memcpy(&p, scaled + k * 4, 4);
            const uint32_t out = from_rgba(p, rs, gs, bs);
            std::memcpy(dst + (i + k) * 4, &out, 4);
        }
    }
    for (; i < n; ++i) {
        uint8_t one[4];
        for (size_t k = 0; k < 4; ++k) one[k] = scale_channel(src[i * 4 + k], keep);
        uint32_t p;
        std::memcpy(&p, one, 4);
        const uint32_t out = from_rgba(p, rs, gs, bs);
        std::memcpy(dst + i * 4, &out, 4);
    }
}

} // namespace

Result<PixelLayout> pixel_layout(int depth, int bits_per_pixel, bool msb_first, uint64_t red_mask,
                                 uint64_t green_mask, uint64_t blue_mask) {
    if ((depth != 24 && depth != 32) || bits_per_pixel != 32) {
        return fail("unsupported pixel format: depth " + std::to_string(depth) + " with " +
                    std::to_string(bits_per_pixel) + " bits per pixel (24 or 32 with 32 needed)");
    }
    const int r = channel_byte(red_mask, msb_first);
    const int g = channel_byte(green_mask, msb_first);
    const int b = channel_byte(blue_mask, msb_first);
    if (r < 0 || g < 0 || b < 0 || r == g || g == b || r == b) {
        return fail("unsupported pixel format: colour masks red " + hex(red_mask) + ", green " + hex(green_mask) +
                    ", blue " + hex(blue_mask));
    }
    return PixelLayout{host_shift(static_cast<unsigned>(r)), host_shift(static_cast<unsigned>(g)),
                       host_shift(static_cast<unsigned>(b))};
}

void convert_to_rgba(const uint8_t* src, size_t src_stride, uint32_t width, uint32_t height, PixelLayout layout,
                     uint8_t* dst) {
    const size_t dst_stride = size_t{width} * 4;
    for (uint32_t row = 0; row < height; ++row) {
        convert_row(src + row * src_stride, dst + row * dst_stride, width, layout.red_shift, layout.green_shift,
                    layout.blue_shift);
    }
}

void convert_from_rgba(const uint8_t* rgba, size_t count, PixelLayout layout, uint8_t black_alpha, uint8_t* dst) {
    convert_row_from_rgba(rgba, dst, count, layout.red_shift, layout.green_shift, layout.blue_shift,
                          static_cast<uint16_t>(255 - black_alpha));
}
