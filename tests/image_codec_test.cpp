/*
 * Checks saving, PNG encoding and decoding, cropping, resizing and overlaying on small synthetic
 * images whose expected pixels can be worked out by hand or compared with the source. The helpers
 * build the images and read single pixels back, so the tables hold little more than sizes,
 * positions and results. Tests that write files each work in a temporary folder of their own and
 * compare its listing as well as the result, so a stray leftover file fails them too. Encoder and
 * decoder are checked against each other by round trip, and separately against fixed header bytes
 * and a PNG produced directly with libspng.
 */
#include "platform/image_codec.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <spng.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_files.hpp"

namespace fs = std::filesystem;

namespace {

// The folder is made when the object is constructed and removed when it goes out of scope, also
// when an ASSERT returns early. Don't copy one: both copies would remove the same path.
struct TempDir {
    fs::path path = test_files::make_temp_dir("lk-codec-");
    ~TempDir() { test_files::remove_temp_dir(path); }
    std::vector<std::string> names() const { return test_files::folder_names(path); }
};

RgbaImage image_of(uint32_t w, uint32_t h, std::vector<uint8_t> pixels) { return {w, h, std::move(pixels)}; }

// The same seed gives the same bytes on every platform, since the mt19937 sequence is fixed by the
// standard; the cast keeps the low 8 bits of each draw. Widening w to size_t first keeps the
// product from wrapping at 32 bits.
RgbaImage noise(uint32_t w, uint32_t h, unsigned seed) {
    std::mt19937 rng(seed);
    RgbaImage image{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
    for (uint8_t& b : image.pixels) b = static_cast<uint8_t>(rng());
    return image;
}

RgbaImage solid(uint32_t w, uint32_t h, std::array<uint8_t, 4> p) {
    RgbaImage image{w, h, {}};
    for (size_t i = 0; i < size_t{w} * h; ++i) image.pixels.insert(image.pixels.end(), p.begin(), p.end());
    return image;
}

// Rows are stored top to bottom without padding, so in an image 12 wide, pixel (4, 1) starts at
// byte (12 + 4) * 4 = 64. There is no bounds check; x and y must lie inside the image.
std::array<uint8_t, 4> at(const RgbaImage& image, uint32_t x, uint32_t y) {
    const uint8_t* p = &image.pixels[(size_t{y} * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

} // namespace

TEST(ImageCodec, SaveChoosesTheFormatByExtension) {
    TempDir dir;
    RgbaImage image = solid(2, 2, {1, 2, 3, 255});
    struct Case {
        std::string name;
        std::string error; // empty: saved
    };
    // Three failures are told apart: an unknown extension, no extension at all, and a known format
    // that can't be written. A leading dot alone starts a name rather than an extension, so ".png"
    // has none while "..png" does, and a dot in a folder name doesn't count. "out." has an
    // extension, but an empty one.
    const Case cases[] = {
        {"out.png", ""},
        {"OUT.PNG", ""},
        {"out.Png", ""},
        {"..png", ""},
        {"out.xyz", "The file extension `.\"xyz\"` was not recognized as an image format"},
        {"out.png.bak", "The file extension `.\"bak\"` was not recognized as an image format"},
        {"out.", "The file extension `.\"\"` was not recognized as an image format"},
        {"out.x\"y", "The file extension `.\"x\\\"y\"` was not recognized as an image format"},
        {"out", "The image format could not be determined"},
        {".png", "The image format could not be determined"},
        {"dir.d/out", "The image format could not be determined"},
        {"out.jpg", "The image format Jpeg is not supported"},
        {"out.bmp", "The image format Bmp is not supported"},
    };
    for (const Case& c : cases) {
        Result<void> saved = save_image((dir.path / c.name).string(), image);
        if (c.error.empty()) {
            EXPECT_TRUE(saved) << c.name << ": " << saved.error().message;
            EXPECT_TRUE(fs::is_regular_file(dir.path / c.name)) << c.name;
        } else {
            // Must stop the test here, because error() is read next and only a failed result holds
            // one.
            ASSERT_FALSE(saved) << c.name;
            EXPECT_EQ(saved.error().message, c.error);
            EXPECT_FALSE(fs::exists(dir.path / c.name)) << c.name;
        }
    }
}

TEST(ImageCodec, SaveReportsTheSystemErrorAndLeavesNoFile) {
    TempDir dir;
    std::ofstream(dir.path / "plain") << "x";
    fs::create_directory(dir.path / "taken.png");
    struct Case {
        std::string name;
        std::string error;
    };
    // In order: the parent folder doesn't exist, the parent is a regular file, and the target name
    // is already a folder.
    const Case cases[] = {
        {"missing/out.png", "No such file or directory (os error 2)"},
        {"plain/out.png", "Not a directory (os error 20)"},
        {"taken.png", "Is a directory (os error 21)"},
    };
    for (const Case& c : cases) {
        Result<void> saved = save_image((dir.path / c.name).string(), solid(3, 3, {9, 9, 9, 9}));
        ASSERT_FALSE(saved) << c.name;
        EXPECT_EQ(saved.error().message, c.error) << c.name;
    }
    // Only the two entries set up above may remain, so a partly written or temporary file would
    // show up here.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"plain", "taken.png"}));
}

TEST(ImageCodec, FailedWriteKeepsTheOldFileWhole) {
    TempDir dir;
    fs::path target = dir.path / "shot.png";
    std::ofstream(target) << "old contents";
    // A file-size limit makes the write fail part way, as a full disk would.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The limit is set in a child process because it applies to the whole process and, with the
    // hard limit lowered too, could not normally be raised again for the tests that follow.
    if (child == 0) {
        // By default the signal would kill the child at the limit; ignored, it lets the write fail
        // with error 27 instead.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Noise hardly compresses, so the 160000 bytes of pixels give a PNG far larger than the
        // 4096 allowed.
        Result<void> saved = save_image(target.string(), noise(200, 200, 1));
        // _exit skips destructors, so the child doesn't remove the folder that the parent still
        // has to inspect. The exit status carries the verdict back.
        _exit(!saved && saved.error().message == "File too large (os error 27)" ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<uint8_t> contents = test_files::read_bytes(target);
    EXPECT_EQ(std::string(contents.begin(), contents.end()), "old contents");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"shot.png"}));
}

TEST(ImageCodec, SaveReplacesAnExistingFile) {
    TempDir dir;
    fs::path target = dir.path / "shot.png";
    std::ofstream(target) << "old contents";
    RgbaImage image = noise(17, 9, 2);
    ASSERT_TRUE(save_image(target.string(), image));
    Result<RgbaImage> back = decode_image(test_files::read_bytes(target));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->pixels, image.pixels);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"shot.png"}));
}

TEST(ImageCodec, EncodeWritesAn8BitRgbaPngThatDecodesBack) {
    const RgbaImage cases[] = {
        image_of(1, 1, {10, 20, 30, 40}),
        image_of(3, 2, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 1, 2, 3, 4, 250, 251, 252, 253, 7, 7, 7, 7}),
        noise(301, 77, 3),
        solid(64, 64, {200, 100, 50, 255}),
    };
    for (const RgbaImage& image : cases) {
        Result<std::vector<uint8_t>> png = encode_png(image);
        ASSERT_TRUE(png) << png.error().message;
        const std::vector<uint8_t>& d = *png;
        // The signature takes 8 bytes and the header chunk 25, so this also makes the fixed
        // offsets below valid to read.
        ASSERT_GE(d.size(), 33u);
        EXPECT_EQ(std::vector<uint8_t>(d.begin(), d.begin() + 8),
                  (std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
        // Header data starts at byte 16 with width and height, 4 bytes each. Bit depth follows at
        // 24, then colour type at 25, where 6 means RGBA, and the interlace flag at 28, where 0
        // means none.
        EXPECT_EQ(d[24], 8);
        EXPECT_EQ(d[25], 6);
        EXPECT_EQ(d[28], 0);
        Result<RgbaImage> back = decode_image(d);
        ASSERT_TRUE(back) << back.error().message;
        EXPECT_EQ(back->width, image.width);
        EXPECT_EQ(back->height, image.height);
        EXPECT_EQ(back->pixels, image.pixels);
    }
}

TEST(ImageCodec, EncodeRefusesAnEmptyImage) {
    EXPECT_FALSE(encode_png(RgbaImage{0, 5, {}}));
    // A 2 x 2 image needs 16 bytes, so this buffer is one short.
    EXPECT_FALSE(encode_png(RgbaImage{2, 2, std::vector<uint8_t>(15)}));
}

TEST(ImageCodec, DecodeRecognisesTheFormatFromTheData) {
    std::vector<uint8_t> png = *encode_png(noise(5, 5, 4));
    std::vector<uint8_t> cut(png.begin(), png.begin() + static_cast<ptrdiff_t>(png.size() / 2));
    std::vector<uint8_t> corrupt = png;
    // Byte 40 lies past the 33 bytes of signature and header, in the type field of the next chunk.
    // The header therefore stays intact and the damage has to be noticed later in decoding.
    corrupt[40] ^= 0xFF;
    const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0};

    Result<RgbaImage> r = decode_image(gif);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "The image format could not be determined");
    EXPECT_FALSE(decode_image({}));
    EXPECT_FALSE(decode_image(cut));
    EXPECT_FALSE(decode_image(corrupt));
}

TEST(ImageCodec, DecodeTurnsOtherColourTypesIntoRgba) {
    // A 2 x 1 grey PNG made by another encoder.
    const uint8_t grey[] = {0, 200};
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = 2;
    ihdr.height = 1;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
    spng_set_ihdr(ctx, &ihdr);
    // SPNG_FMT_PNG says the input already has the layout given in the header, here one byte per
    // pixel, which makes 2 bytes in all.
    ASSERT_EQ(spng_encode_image(ctx, grey, sizeof grey, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
    size_t size = 0;
    int error = 0;
    // The buffer now belongs to the caller: it outlives the context freed next and has to be
    // released with free().
    auto* buffer = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &size, &error));
    spng_ctx_free(ctx);
    std::vector<uint8_t> png(buffer, buffer + size);
    free(buffer);

    Result<RgbaImage> image = decode_image(png);
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->pixels, (std::vector<uint8_t>{0, 0, 0, 255, 200, 200, 200, 255}));
}

TEST(ImageCodec, Crop) {
    RgbaImage image{4, 4, {}};
    // Each pixel's red equals its index y * 4 + x, so a crop at (1, 1) of 2 x 2 must give 5, 6, 9,
    // 10. The crop at (3, 2) asks for 5 x 5 but is clamped to the 1 x 2 that remain, giving 11 and
    // 15.
    for (uint8_t i = 0; i < 16; ++i) image.pixels.insert(image.pixels.end(), {i, i, i, 255});
    struct Case {
        uint32_t x, y, w, h;
        uint32_t out_w, out_h;
        std::vector<uint8_t> firsts; // red of each output pixel
    };
    const Case cases[] = {
        {1, 1, 2, 2, 2, 2, {5, 6, 9, 10}},
        {0, 3, 4, 1, 4, 1, {12, 13, 14, 15}},
        {3, 2, 5, 5, 1, 2, {11, 15}},
        {4, 0, 1, 1, 0, 1, {}},
        // Nothing to copy: an empty image of the size asked for.
        {1, 1, 0, 2, 0, 2, {}},
        {1, 1, 2, 0, 2, 0, {}},
        {0, 0, 0, 0, 0, 0, {}},
        {0, 4, 4, 4, 4, 0, {}},
    };
    for (const Case& c : cases) {
        RgbaImage out = crop_image(image, c.x, c.y, c.w, c.h);
        EXPECT_EQ(out.width, c.out_w);
        EXPECT_EQ(out.height, c.out_h);
        std::vector<uint8_t> reds;
        for (size_t i = 0; i < out.pixels.size(); i += 4) reds.push_back(out.pixels[i]);
        EXPECT_EQ(reds, c.firsts) << c.x << "," << c.y;
        EXPECT_EQ(out.pixels.size(), size_t{out.width} * out.height * 4);
    }
    RgbaImage none = crop_image(RgbaImage{}, 0, 0, 5, 5);
    EXPECT_EQ(none.width, 0u);
    EXPECT_TRUE(none.pixels.empty());
}

// A flat image stays flat only if the weights behind each output pixel add up to one, including
// near the borders, where the filter reaches past the image. The sizes cover both shrinking and
// enlarging.
TEST(ImageCodec, ResizeKeepsAFlatImageFlatUpToTheEdges) {
    struct Case {
        uint32_t from_w, from_h, to_w, to_h;
    };
    const Case cases[] = {{96, 96, 56, 56}, {96, 96, 4, 4}, {5, 3, 17, 11}, {1, 1, 9, 9}, {96, 96, 200, 200}};
    for (const Case& c : cases) {
        RgbaImage out = resize_lanczos3(solid(c.from_w, c.from_h, {10, 128, 250, 200}), c.to_w, c.to_h);
        ASSERT_EQ(out.width, c.to_w);
        ASSERT_EQ(out.height, c.to_h);
        for (uint32_t y = 0; y < c.to_h; ++y) {
            for (uint32_t x = 0; x < c.to_w; ++x) {
                ASSERT_EQ(at(out, x, y), (std::array<uint8_t, 4>{10, 128, 250, 200}))
                    << c.from_w << " to " << c.to_w << " at " << x << "," << y;
            }
        }
    }
}

// At equal size the sample points fall on source pixels, where the Lanczos kernel is one at its
// centre and zero at the other whole offsets, so exact bytes can be expected.
TEST(ImageCodec, ResizeToTheSameSizeChangesNothing) {
    RgbaImage image = noise(13, 7, 5);
    EXPECT_EQ(resize_lanczos3(image, 13, 7).pixels, image.pixels);
}

TEST(ImageCodec, ResizeIsSymmetric) {
    // A left-right mirrored source gives a mirrored result.
    RgbaImage left = solid(12, 6, {0, 0, 0, 0});
    for (uint32_t y = 0; y < 6; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            uint8_t* p = &left.pixels[(y * 12 + x) * 4];
            p[0] = p[3] = 255;
        }
    }
    RgbaImage mirror = left;
    for (uint32_t y = 0; y < 6; ++y) {
        for (uint32_t x = 0; x < 12; ++x) {
            std::copy_n(&left.pixels[(y * 12 + x) * 4], 4, &mirror.pixels[(y * 12 + 11 - x) * 4]);
        }
    }
    RgbaImage a = resize_lanczos3(left, 5, 3);
    RgbaImage b = resize_lanczos3(mirror, 5, 3);
    for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(at(a, x, y), at(b, 4 - x, y)) << x << "," << y;
    }
    // Output column 0 covers source columns 0 to 2.4, inside the red third, and column 4 covers
    // 9.6 to 12, far from it. Bounds are used because the filter spreads a little of the edge.
    EXPECT_GT(at(a, 0, 1)[0], 200);
    EXPECT_LT(at(a, 4, 1)[0], 10);
}

TEST(ImageCodec, ResizeToNothing) {
    RgbaImage out = resize_lanczos3(solid(4, 4, {1, 1, 1, 1}), 0, 3);
    EXPECT_EQ(out.width, 0u);
    EXPECT_EQ(out.height, 3u);
    EXPECT_TRUE(out.pixels.empty());
}

TEST(ImageCodec, OverlayMixesBySourceOver) {
    struct Case {
        std::array<uint8_t, 4> bottom;
        std::array<uint8_t, 4> top;
        std::array<uint8_t, 4> expected;
    };
    // Colours are not premultiplied: over a fully transparent pixel the top keeps its colour and
    // alpha. In the last case alpha is 128 + 128 * 127 / 255, about 191.75 and so 192; red is 255
    // * 128 / 191.75, about 170, and blue gets the remaining 85.
    const Case cases[] = {
        {{10, 20, 30, 255}, {200, 100, 50, 0}, {10, 20, 30, 255}},
        {{10, 20, 30, 255}, {200, 100, 50, 255}, {200, 100, 50, 255}},
        {{255, 255, 255, 255}, {255, 0, 0, 128}, {255, 127, 127, 255}},
        {{0, 0, 0, 0}, {200, 100, 50, 128}, {200, 100, 50, 128}},
        {{0, 0, 255, 128}, {255, 0, 0, 128}, {170, 0, 85, 192}},
    };
    for (const Case& c : cases) {
        RgbaImage bottom = solid(1, 1, c.bottom);
        overlay_image(bottom, solid(1, 1, c.top), 0, 0);
        EXPECT_EQ(at(bottom, 0, 0), c.expected);
    }
}

TEST(ImageCodec, OverlayIsCutOffAtTheEdges) {
    RgbaImage top{2, 2, {1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 4, 4, 4, 255}};
    struct Case {
        int64_t x, y;
        std::vector<uint8_t> reds; // of the 3 x 3 bottom, row by row
    };
    // At (-1, -1) only the top's last pixel, 4, lands, in the first cell; at (2, 1) its left
    // column, 1 and 3, lands in the right column. The extreme offsets require clipping that
    // doesn't overflow when position and size are combined.
    const Case cases[] = {
        {0, 0, {1, 2, 0, 3, 4, 0, 0, 0, 0}},
        {-1, -1, {4, 0, 0, 0, 0, 0, 0, 0, 0}},
        {2, 1, {0, 0, 0, 0, 0, 1, 0, 0, 3}},
        {3, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {-2, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {INT64_MIN, INT64_MAX, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The overlay changes its first argument in place, so each case starts from a fresh black
        // image.
        RgbaImage bottom = solid(3, 3, {0, 0, 0, 255});
        overlay_image(bottom, top, c.x, c.y);
        std::vector<uint8_t> reds;
        for (size_t i = 0; i < bottom.pixels.size(); i += 4) reds.push_back(bottom.pixels[i]);
        EXPECT_EQ(reds, c.reds) << c.x << "," << c.y;
    }
}
