// parse_config on any bytes. Every accepted file, written by format_config
// and read back, gives the same values (a NaN's sign aside: the file writes
// "nan"), and that text is written again unchanged.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config.hpp"

namespace {

bool same_width(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

bool same_values(const Config& a, const Config& b) {
    const auto wa = widths_array(a.widths), wb = widths_array(b.widths);
    for (size_t i = 0; i < wa.size(); ++i) {
        if (!same_width(wa[i], wb[i])) return false;
    }
    return a.delay == b.delay && a.color == b.color && a.save_dir == b.save_dir;
}

[[noreturn]] void broken(const char* what, const std::string& written) {
    std::fprintf(stderr, "%s; the written text:\n%s\n", what, written.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = parse_config(text);
    if (!parsed) return 0;
    const std::string written = format_config(*parsed);
    auto back = parse_config(written);
    if (!back) broken(("the written text does not read back: " + back.error().message).c_str(), written);
    if (!same_values(*parsed, *back)) broken("the written text reads back as other values", written);
    if (format_config(*back) != written) broken("the text read back is written differently", written);
    return 0;
}
