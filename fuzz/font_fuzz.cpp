// wrap_text, measure_text and draw_text on any text (UTF-8 or not), sizes and
// positions: no crash, no write outside the image (the address sanitizer
// watches the pixels), and wrapped lines that hold the text as it was.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "editor/shapes/font.hpp"
#include "utf8.hpp"

namespace {

// The input bytes are cut into numbers, a colour and a text, which is wrapped without and with a
// column limit, measured and drawn on a small image. A broken rule aborts, which the fuzzer
// records as a crash together with its input.
[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The limit counts UTF-8 characters as utf8_chars() splits them, not bytes. Without columns, only
// the content is checked.
void check_wrap(const std::string& text, std::optional<size_t> columns) {
    const std::vector<std::string> lines = wrap_text(text, columns);
    std::string joined;
    for (const std::string& line : lines) {
        if (columns && utf8_chars(line).size() > *columns) broken("a wrapped line is longer than the columns");
        joined += line;
    }
    std::string without_breaks;
    for (char c : text) {
        // Only line breaks may disappear: "ab\ncd" must join to "abcd", and a space dropped at a
        // wrap would fail.
        if (c != '\n') without_breaks += c;
    }
    if (joined != without_breaks) broken("the wrapped lines do not hold the text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const float text_size = in.ConsumeFloatingPoint<float>();
    const float x = in.ConsumeFloatingPoint<float>();
    const float y = in.ConsumeFloatingPoint<float>();
    // Zero is included, so drawing on an image without pixels is tried too.
    const uint32_t width = in.ConsumeIntegralInRange<uint32_t>(0, 64);
    const uint32_t height = in.ConsumeIntegralInRange<uint32_t>(0, 64);
    const size_t columns = in.ConsumeIntegralInRange<size_t>(1, 80);
    const Rgb colour{in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>()};
    // Taken last, because it uses up all the bytes that remain.
    const std::string text = in.ConsumeRemainingBytesAsString();

    check_wrap(text, std::nullopt);
    check_wrap(text, columns);
    (void)text_lines(text, text_size, x);
    (void)measure_text(text, text_size);

    RgbaImage image{width, height, std::vector<uint8_t>(size_t{width} * height * 4, 0)};
    draw_text(image, text, x, y, text_size, colour);
    if (image.pixels.size() != size_t{width} * height * 4) broken("the image changed size");
    return 0;
}
