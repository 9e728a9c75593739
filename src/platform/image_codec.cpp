/*
 * Turns RGBA pixel buffers into PNG bytes and back, and crops, resamples and blends such buffers.
 * Saving runs in a fixed order: the path's extension is checked, rows are filtered (in parallel
 * for large images), the result is deflated and wrapped in chunks, and the finished bytes go to
 * the file writer. Decoding checks the signature and the decoded size before it allocates pixels.
 * The functions share no mutable state; they meet only in RgbaImage, whose pixels are packed row
 * by row, four bytes each, with no padding.
 */
#include "platform/image_codec.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>


#include <libdeflate.h>
#include <spng.h>

#include "file_write.hpp"
#include "numeric.hpp"

namespace {

// The extension of the path's last component: none for "name", ".name" or
// "..", and empty for "name.".
std::optional<std::string> path_extension(const std::string& path) {
    std::string_view rest = path;
    std::string_view name;
    // Walks components from the end and skips empty and "." ones, so "shots/a.png/" and
    // "shots/a.png/." both yield "png".
    while (!rest.empty()) {
        size_t slash = rest.find_last_of('/');
        std::string_view component = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(0, slash);
        if (component.empty() || component == ".") continue;
        name = component;
        break;
    }
    // Without the ".." test, the search below would find the dot at index 1 and report an empty
    // extension.
    if (name.empty() || name == "..") return std::nullopt;
    size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return std::string(name.substr(dot + 1));
}

// The extension as a quoted, escaped literal: `."xyz"`.
std::string quoted_extension(std::string_view ext) {
    std::string out = "`.\"";
    // Iterating as unsigned char matters: with a signed char, bytes from 0x80 up would be
    // negative, pass the < 0x20 test and be escaped. Here UTF-8 text goes through unchanged.
    for (unsigned char c : ext) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[12];
                std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += "\"`";
    return out;
}

// Touches only A to Z, so the result doesn't depend on the locale and multi-byte characters
// survive.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Image formats known by extension. Only PNG has an encoder here; the others
// are named so that their files fail as an unsupported format rather than as
// an unknown extension.
struct KnownFormat {
    // Must be lower case, since check_png_path compares it with a lowered extension.
    std::string_view extension;
    std::string_view name;
};
constexpr std::array<KnownFormat, 21> KNOWN_FORMATS = {{
    {"png", "Png"},   {"jpg", "Jpeg"}, {"jpeg", "Jpeg"}, {"gif", "Gif"},         {"webp", "WebP"},
    {"tif", "Tiff"},  {"tiff", "Tiff"}, {"tga", "Tga"},  {"dds", "Dds"},         {"bmp", "Bmp"},
    {"ico", "Ico"},   {"hdr", "Hdr"},  {"exr", "OpenExr"}, {"pbm", "Pnm"},       {"pam", "Pnm"},
    {"ppm", "Pnm"},   {"pgm", "Pnm"},  {"ff", "Farbfeld"}, {"farbfeld", "Farbfeld"}, {"avif", "Avif"},
    {"qoi", "Qoi"},
}};

// Judges the path alone and never opens the file. Matching ignores ASCII case, so "A.PNG" passes,
// while the message for an unknown extension quotes it as the caller spelled it.
Result<void> check_png_path(const std::string& path) {
    std::optional<std::string> ext = path_extension(path);
    if (!ext) return fail("The image format could not be determined");
    std::string lower = ascii_lower(*ext);
    for (const KnownFormat& f : KNOWN_FORMATS) {
        if (f.extension != lower) continue;
        if (f.name == "Png") return {};
        return fail("The image format " + std::string(f.name) + " is not supported");
    }
    return fail("The file extension " + quoted_extension(*ext) + " was not recognized as an image format");
}

// Written at the head of encoded files and compared against in decode_image.
constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Level 4 with the Paeth filter keeps screenshots within a few per cent of
// ImageMagick's size at several times its speed (bench/png_bench.cpp).
constexpr int PNG_DEFLATE_LEVEL = 4;
constexpr uint8_t PNG_FILTER_PAETH = 4;

// Here a is the byte to the left, b the one above, c the one above left. The estimate is a + b -
// c, and the three distances to it simplify to the expressions below. Strict comparisons settle
// ties in the order a, b, c, which the PNG format requires for decoders to rebuild the same bytes.
// Example: a=10, b=20, c=12 gives distances 8, 2 and 6, so b is chosen.
inline uint8_t paeth_predictor(uint8_t a, uint8_t b, uint8_t c) {
    int pa = std::abs(static_cast<int>(b) - c);
    int pb = std::abs(static_cast<int>(a) - c);
    int pc = std::abs(static_cast<int>(a) + b - 2 * c);
    uint8_t pick = pb < pa ? b : a;
    int least = pb < pa ? pb : pa;
    return pc < least ? c : pick;
}

// Filters rows first up to but not including last. It reads only the image and writes only those
// rows of out, which must already have its full size, so calls on disjoint ranges can run at once
// without a lock.
void filter_rows(const RgbaImage& image, std::vector<uint8_t>& out, uint32_t first, uint32_t last) {
    size_t stride = static_cast<size_t>(image.width) * 4;
    const uint8_t* px = image.pixels.data();
    for (uint32_t y = first; y < last; ++y) {
        const uint8_t* cur = px + y * stride;
        // Output rows are one byte longer than input rows, because the filter type precedes the
        // data.
        uint8_t* dst = out.data() + y * (stride + 1);
        dst[0] = PNG_FILTER_PAETH;
        ++dst;
        if (y == 0) {
            // Paeth over an all-zero previous row predicts from the left only.
            for (size_t i = 0; i < std::min<size_t>(4, stride); ++i) dst[i] = cur[i];
            for (size_t i = 4; i < stride; ++i) dst[i] = static_cast<uint8_t>(cur[i] - cur[i - 4]);
            continue;
        }
        const uint8_t* up = cur - stride;
        // The first pixel has nothing to its left, so a and c count as zero and the Paeth choice
        // reduces to the byte above.
        for (size_t i = 0; i < std::min<size_t>(4, stride); ++i) dst[i] = static_cast<uint8_t>(cur[i] - up[i]);
        for (size_t i = 4; i < stride; ++i) {
            // Prediction uses the original bytes, not filtered ones, which is why rows don't
            // depend on each other's output. The difference wraps modulo 256: 5 - 250 is stored as
            // 11, and adding 250 back gives 5.
            dst[i] = static_cast<uint8_t>(cur[i] - paeth_predictor(cur[i - 4], up[i], up[i - 4]));
        }
    }
}

std::vector<uint8_t> filter_image(const RgbaImage& image) {
    size_t stride = static_cast<size_t>(image.width) * 4;
    std::vector<uint8_t> out((stride + 1) * image.height);
    // Rows filter independently, so large images are split across threads.
    unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    if (static_cast<uint64_t>(image.width) * image.height < (1u << 20)) threads = 1;
    // No more threads than rows, so per is at least 1 for a non-empty image; the inner max keeps
    // the division below from dividing by zero at height 0.
    threads = std::min(threads, std::max(image.height, 1u));
    std::vector<std::thread> workers;
    uint32_t per = image.height / threads;
    for (unsigned t = 0; t < threads; ++t) {
        uint32_t first = t * per;
        // The last band absorbs the remainder: 1003 rows on 8 threads give seven bands of 125 and
        // a final one of 128.
        uint32_t last = t + 1 == threads ? image.height : first + per;
        // The calling thread does the last band itself, so at most threads - 1 workers are
        // started.
        if (t + 1 == threads) {
            filter_rows(image, out, first, last);
        } else {
            // If this exception escaped, destroying workers that are still joinable would
            // terminate the program. The bounds are captured by value because they go out of scope
            // with each iteration.
            try {
                workers.emplace_back([&image, &out, first, last] { filter_rows(image, out, first, last); });
            } catch (const std::system_error&) {
                filter_rows(image, out, first, last); // no thread to be had: do the rows here
            }
        }
    }
    // Workers write into the local out, so they must finish before it is returned.
    for (std::thread& w : workers) w.join();
    return out;
}

// Big-endian, as PNG stores its integers.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Appends a chunk whose data the caller has already placed after 8 reserved bytes.
void finish_chunk(std::vector<uint8_t>& out, size_t start, const char type[4]) {
    size_t length = out.size() - start - 8;
    out[start + 0] = static_cast<uint8_t>(length >> 24);
    out[start + 1] = static_cast<uint8_t>(length >> 16);
    out[start + 2] = static_cast<uint8_t>(length >> 8);
    out[start + 3] = static_cast<uint8_t>(length);
    std::memcpy(&out[start + 4], type, 4);
    // The checksum covers the type and the data but not the length field, so the type has to be in
    // place first.
    uint32_t crc = libdeflate_crc32(0, &out[start + 4], length + 4);
    put_u32(out, crc);
}

// Lets unique_ptr release the library's object on each early return; DecoderCloser does the same
// for the decoder.
struct CompressorCloser {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct DecoderCloser {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

// PNG's IDAT chunks hold at most 2^31 - 1 bytes each.
constexpr size_t MAX_CHUNK = 0x7FFFFFFF;

// The decoder's default memory limit for one image.
constexpr size_t DECODE_LIMIT = size_t{512} << 20;

// Lanczos-3: sinc(x) sinc(x / 3) inside |x| < 3.
float lanczos3(float x) {
    auto sinc = [](float v) {
        // The limit at zero, where the division below would be 0 / 0.
        if (v == 0.0f) return 1.0f;
        float a = v * std::numbers::pi_v<float>;
        return std::sin(a) / a;
    };
    if (std::fabs(x) >= 3.0f) return 0.0f;
    return sinc(x) * sinc(x / 3.0f);
}

// For each output position: the first source index and the normalised
// weights of the source samples it mixes. Near the edges the window is cut
// to the image and the weights renormalised over what is left.
struct Taps {
    std::vector<uint32_t> first;
    std::vector<uint32_t> count;
    std::vector<float> weights; // count[i] weights per output, packed
    // Where output i's weights begin: the sum of all earlier counts. They occupy
    // weights[offset[i]] up to offset[i] + count[i].
    std::vector<size_t> offset;
};

// Both sizes must be non-zero; resize_lanczos3 returns early otherwise. When shrinking, the filter
// is stretched by the ratio so that it averages all the samples it covers; when enlarging, it
// keeps its natural radius of 3. Example for 8 to 4: ratio 2, support 6, and output 1 has its
// centre at 3, so the window -3 to 9 is cut to 0 to 8.
Taps lanczos_taps(uint32_t source, uint32_t target) {
    Taps taps;
    float ratio = static_cast<float>(source) / static_cast<float>(target);
    float filter_scale = std::max(ratio, 1.0f);
    float support = 3.0f * filter_scale;
    for (uint32_t out = 0; out < target; ++out) {
        float centre = (static_cast<float>(out) + 0.5f) * ratio;
        int64_t left = static_cast<int64_t>(std::floor(centre - support));
        // The two clamps leave at least one source sample per output, and keep the indices inside
        // the image.
        left = std::clamp<int64_t>(left, 0, static_cast<int64_t>(source) - 1);
        int64_t right = static_cast<int64_t>(std::ceil(centre + support));
        right = std::clamp<int64_t>(right, left + 1, static_cast<int64_t>(source));
        // centre is measured in pixel edges, where sample i spans i to i + 1; subtracting a half
        // gives the position in sample indices that the weights are measured from.
        float at = centre - 0.5f;
        taps.first.push_back(static_cast<uint32_t>(left));
        taps.count.push_back(static_cast<uint32_t>(right - left));
        taps.offset.push_back(taps.weights.size());
        float sum = 0.0f;
        size_t start = taps.weights.size();
        for (int64_t i = left; i < right; ++i) {
            float w = lanczos3((static_cast<float>(i) - at) / filter_scale);
            taps.weights.push_back(w);
            sum += w;
        }
        // Weights that add up to 1 keep a flat area at its original value, even where the window
        // was cut.
        if (sum != 0.0f) {
            for (size_t k = start; k < taps.weights.size(); ++k) taps.weights[k] /= sum;
        }
    }
    return taps;
}

} // namespace

// Fails on an empty image, a side above PNG's 31-bit limit, or a buffer of the wrong size. The
// size check must come before filtering, which indexes pixels from width and height without checks
// of its own.
Result<std::vector<uint8_t>> encode_png(const RgbaImage& image) {
    if (image.width == 0 || image.height == 0 || image.width > 0x7FFFFFFF || image.height > 0x7FFFFFFF) {
        return fail("cannot encode PNG: the image is " + std::to_string(image.width) + " x " +
                    std::to_string(image.height) + " pixels");
    }
    if (image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4) {
        return fail("cannot encode PNG: the pixel buffer does not match the image size");
    }
    std::vector<uint8_t> filtered = filter_image(image);

    std::unique_ptr<libdeflate_compressor, CompressorCloser> compressor(libdeflate_alloc_compressor(PNG_DEFLATE_LEVEL));
    if (!compressor) return fail("cannot encode PNG: out of memory");
    // Worst-case output size, so one compression call into a buffer this large is enough.
    size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filtered.size());

    std::vector<uint8_t> out(PNG_SIGNATURE, PNG_SIGNATURE + 8);
    // Signature 8, IHDR 25 (12 of framing plus 13 of data), the compressed data with 12 bytes of
    // framing per IDAT, and IEND 12. Reserving this up front avoids reallocations while chunks are
    // appended.
    out.reserve(8 + 25 + bound + 12 * (bound / MAX_CHUNK + 1) + 12);

    size_t start = out.size();
    // Holds room for the length and type, which finish_chunk fills in once the data's size is
    // known.
    out.resize(start + 8);
    put_u32(out, image.width);
    put_u32(out, image.height);
    out.insert(out.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA, deflate, adaptive filtering, no interlace
    finish_chunk(out, start, "IHDR");

    std::vector<uint8_t> zlib(bound);
    size_t zlib_size = libdeflate_zlib_compress(compressor.get(), filtered.data(), filtered.size(), zlib.data(), zlib.size());
    if (zlib_size == 0) return fail("cannot encode PNG: compression failed");
    filtered = {};
    // Splits one zlib stream at arbitrary points; decoders join the IDAT data again, so the chunks
    // must be consecutive and in order. Data up to MAX_CHUNK bytes makes a single chunk.
    for (size_t done = 0; done < zlib_size;) {
        size_t n = std::min(zlib_size - done, MAX_CHUNK);
        start = out.size();
        out.resize(start + 8);
        out.insert(out.end(), zlib.begin() + static_cast<ptrdiff_t>(done), zlib.begin() + static_cast<ptrdiff_t>(done + n));
        finish_chunk(out, start, "IDAT");
        done += n;
    }
    start = out.size();
    out.resize(start + 8);
    finish_chunk(out, start, "IEND");
    return out;
}

// The extension is checked first, so an unsuitable path fails before any encoding work and before
// the writer is called.
Result<void> save_image(const std::string& path, const RgbaImage& image) {
    if (Result<void> format = check_png_path(path); !format) return format;
    Result<std::vector<uint8_t>> png = encode_png(image);
    if (!png) return fail(std::move(png).error());
    return write_file_replacing(path, *png);
}

// Accepts only PNG, recognised by content rather than by name, and converts whatever colour type
// and depth it has to 8-bit RGBA.
Result<RgbaImage> decode_image(std::span<const uint8_t> data) {
    if (data.size() < 8 || std::memcmp(data.data(), PNG_SIGNATURE, 8) != 0) {
        return fail("The image format could not be determined");
    }
    std::unique_ptr<spng_ctx, DecoderCloser> ctx(spng_ctx_new(0));
    if (!ctx) return fail("cannot decode PNG: out of memory");
    auto spng_failure = [](int code) { return fail(std::string("cannot decode PNG: ") + spng_strerror(code)); };
    // The spng calls return 0 on success, so a non-zero code enters the branch and becomes the
    // message.
    if (int e = spng_set_png_buffer(ctx.get(), data.data(), data.size())) return spng_failure(e);
    spng_ihdr ihdr{};
    if (int e = spng_get_ihdr(ctx.get(), &ihdr)) return spng_failure(e);
    size_t size = 0;
    if (int e = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) return spng_failure(e);
    // Tested before the resize, so a small file declaring huge dimensions can't trigger a huge
    // allocation. At 4 bytes per pixel, 16384 x 8192 is exactly the limit and still passes.
    if (size > DECODE_LIMIT) return fail("cannot decode PNG: Memory limit exceeded");
    RgbaImage image;
    image.width = ihdr.width;
    image.height = ihdr.height;
    image.pixels.resize(size);
    // The TRNS flag applies a tRNS chunk to the alpha channel; without it, transparency stored
    // that way would be ignored.
    if (int e = spng_decode_image(ctx.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) {
        return spng_failure(e);
    }
    return image;
}

RgbaImage crop_image(const RgbaImage& image, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    // A rectangle reaching past the image is cut to it.
    x = std::min(x, image.width);
    y = std::min(y, image.height);
    // Relies on x having been clamped already, or the unsigned subtraction could wrap. In an image
    // 100 wide, x=90 and w=20 leaves 10; x=150 becomes 100 and leaves 0.
    w = std::min(w, image.width - x);
    h = std::min(h, image.height - y);
    RgbaImage out{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
    // An empty result has no pixel to take the address of in the loop below.
    if (out.pixels.empty()) return out;
    size_t row = static_cast<size_t>(w) * 4;
    for (uint32_t r = 0; r < h; ++r) {
        const uint8_t* src = &image.pixels[((static_cast<size_t>(y) + r) * image.width + x) * 4];
        std::memcpy(&out.pixels[r * row], src, row);
    }
    return out;
}

// Resamples in two one-dimensional passes, which costs far fewer multiplications than a full
// two-dimensional window. The four channels are filtered independently, colour without weighting
// by alpha. If either image has a zero side, the result has the requested size and zeroed pixels.
RgbaImage resize_lanczos3(const RgbaImage& image, uint32_t width, uint32_t height) {
    RgbaImage out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 0)};
    if (width == 0 || height == 0 || image.width == 0 || image.height == 0) return out;

    // Vertical pass into floats (source width x target height), then horizontal.
    Taps vt = lanczos_taps(image.height, height);
    // Floats keep fractions and the overshoot from negative Lanczos weights until the end, so
    // rounding happens only once.
    std::vector<float> mid(static_cast<size_t>(image.width) * height * 4, 0.0f);
    for (uint32_t oy = 0; oy < height; ++oy) {
        const float* w = &vt.weights[vt.offset[oy]];
        float* dst = &mid[static_cast<size_t>(oy) * image.width * 4];
        // Adds whole source rows one after another into the output row, which reads memory in
        // order; the row must start at zero.
        for (uint32_t k = 0; k < vt.count[oy]; ++k) {
            const uint8_t* src = &image.pixels[static_cast<size_t>(vt.first[oy] + k) * image.width * 4];
            for (size_t i = 0; i < static_cast<size_t>(image.width) * 4; ++i) dst[i] += static_cast<float>(src[i]) * w[k];
        }
    }
    // Column weights are the same for all rows, so they are computed once.
    Taps ht = lanczos_taps(image.width, width);
    for (uint32_t oy = 0; oy < height; ++oy) {
        const float* row = &mid[static_cast<size_t>(oy) * image.width * 4];
        uint8_t* dst = &out.pixels[static_cast<size_t>(oy) * width * 4];
        for (uint32_t ox = 0; ox < width; ++ox) {
            const float* w = &ht.weights[ht.offset[ox]];
            float sum[4] = {0, 0, 0, 0};
            for (uint32_t k = 0; k < ht.count[ox]; ++k) {
                const float* p = &row[static_cast<size_t>(ht.first[ox] + k) * 4];
                for (int c = 0; c < 4; ++c) sum[c] += p[c] * w[k];
            }
            for (int c = 0; c < 4; ++c) dst[ox * 4 + static_cast<uint32_t>(c)] = round_to_byte(sum[c]);
        }
    }
    return out;
}

// Blends top over bottom in place, with top's upper left corner at (x, y), which may be negative.
// Pixels outside the overlap stay as they are.
void overlay_image(RgbaImage& bottom, const RgbaImage& top, int64_t x, int64_t y) {
    // The overlapping rectangle in bottom coordinates; an offset at or past
    // the far edge leaves nothing (and keeps the sums below from overflowing).
    if (x >= static_cast<int64_t>(bottom.width) || y >= static_cast<int64_t>(bottom.height)) return;
    int64_t x0 = std::max<int64_t>(x, 0);
    int64_t y0 = std::max<int64_t>(y, 0);
    // With x=-3 and a top 10 wide, bx runs from 0 to 6 and bx - x reads top's columns 3 to 9. If
    // the images don't overlap, x1 or y1 doesn't exceed its start and the loops do nothing.
    int64_t x1 = std::min<int64_t>(x + static_cast<int64_t>(top.width), bottom.width);
    int64_t y1 = std::min<int64_t>(y + static_cast<int64_t>(top.height), bottom.height);
    for (int64_t by = y0; by < y1; ++by) {
        for (int64_t bx = x0; bx < x1; ++bx) {
            const uint8_t* src = &top.pixels[(static_cast<size_t>(by - y) * top.width + static_cast<size_t>(bx - x)) * 4];
            uint8_t* dst = &bottom.pixels[(static_cast<size_t>(by) * bottom.width + static_cast<size_t>(bx)) * 4];
            if (src[3] == 0) continue;
            // An opaque source pixel replaces the target exactly, with no trip through floats.
            if (src[3] == 255) {
                std::memcpy(dst, src, 4);
                continue;
            }
            float fa = static_cast<float>(src[3]) / 255.0f;
            float ba = static_cast<float>(dst[3]) / 255.0f;
            // Alpha of "source over target", equal to fa + ba * (1 - fa).
            float out_a = ba + fa - ba * fa;
            if (out_a == 0.0f) continue;
            for (int c = 0; c < 3; ++c) {
                float fc = static_cast<float>(src[c]) / 255.0f;
                float bc = static_cast<float>(dst[c]) / 255.0f;
                // Colours are stored unmultiplied, so they are weighted by alpha for the mix and
                // divided by the resulting alpha. White at alpha 128 over opaque black gives out_a
                // = 1 and mixed of about 0.502, stored as 128; over a fully transparent target,
                // the source colour comes out unchanged.
                float mixed = (fc * fa + bc * ba * (1.0f - fa)) / out_a;
                dst[c] = round_to_byte(mixed * 255.0f);
            }
            dst[3] = round_to_byte(out_a * 255.0f);
        }
    }
}
