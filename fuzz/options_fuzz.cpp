// The command line's options on any argument vector (arguments split at NUL
// bytes): each parse gives an outcome that agrees with a plain reading of the
// rules, or one of the command line's own messages.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "options.hpp"

namespace {

// These texts are compared letter for letter with parse_unsigned's messages, so a wording changed
// there must change here as well.
const std::string EMPTY = "cannot parse integer from empty string";
const std::string INVALID = "invalid digit found in string";
const std::string TOO_LARGE = "number too large to fit in target type";

// Aborts so that the fuzzer records the input as a crash; what names the check that failed.
[[noreturn]] void broken(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

// The number rule read left to right, in 128 bits.
Result<uint64_t> reference_number(std::string_view text, unsigned bits) {
    if (text.empty()) return fail(EMPTY);
    // A lone sign has no digits. A minus before digits is refused in the loop, so "-5" is invalid,
    // not out of range.
    if (text == "+" || text == "-") return fail(INVALID);
    if (text[0] == '+') text.remove_prefix(1);
    // Shifting in 128 bits keeps 64 a valid value for bits: 1 << 64 still fits, and max becomes
    // 2^64 - 1.
    const unsigned __int128 max = (static_cast<unsigned __int128>(1) << bits) - 1;
    unsigned __int128 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return fail(INVALID);
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Testing after each digit keeps value far from overflow and lets the first problem from
        // the left win: at 32 bits "4294967296x" is too large, as the limit is passed before the x
        // is read.
        if (value > max) return fail(TOO_LARGE);
    }
    return static_cast<uint64_t>(value);
}

void check_number(std::string_view text, unsigned bits) {
    auto got = parse_unsigned(text, bits);
    auto want = reference_number(text, bits);
    // The outcome is compared first, so that the next two lines can read both values or both
    // errors.
    if (got.has_value() != want.has_value()) broken("number outcome", std::string(text));
    if (got && *got != *want) broken("number value", std::string(text));
    if (!got && got.error().message != want.error().message) broken("number message", got.error().message);
}

// The value after the first argument equal to `name`.
std::optional<std::string> first_value(const std::vector<std::string>& args, const std::string& name) {
    for (size_t i = 0; i < args.size(); ++i) {
        // The first match settles it, even with nothing after it. The value is taken whatever it
        // looks like: in "--mode --delay 5" the mode is "--delay" and the delay is 5.
        if (args[i] == name) return i + 1 < args.size() ? std::optional(args[i + 1]) : std::nullopt;
    }
    return std::nullopt;
}

void check_capture(const std::vector<std::string>& args) {
    auto got = parse_capture_options(args);
    const auto mode = first_value(args, "--mode");
    if (mode && *mode != "area" && *mode != "screen") {
        // A bad mode must be reported ahead of a bad number, and below a bad --delay ahead of a
        // bad --settle.
        if (got || got.error().message != "unknown --mode '" + *mode + "' (area|screen)") broken("--mode", *mode);
        return;
    }
    CaptureOptions want;
    want.area = !mode || *mode == "area";
    for (const char* name : {"--delay", "--settle"}) {
        const auto value = first_value(args, name);
        if (!value) continue;
        auto number = reference_number(*value, 64);
        if (!number) {
            if (got || got.error().message != number.error().message) broken(name, *value);
            return;
        }
        (std::string_view(name) == "--delay" ? want.delay : want.settle) = *number;
    }
    if (!got) broken("capture options refused", got.error().message);
    if (got->area != want.area || got->delay != want.delay || got->settle != want.settle) broken("capture options", "");
    auto wait = capture_wait_ms(*got);
    // Two 64-bit values cannot overflow 128 bits here, so total is exact, and a wait must exist
    // just when total fits a signed 64-bit integer.
    const unsigned __int128 total = static_cast<unsigned __int128>(want.delay) * 1000 + want.settle;
    const bool fits = total <= static_cast<unsigned __int128>(INT64_MAX);
    if (wait.has_value() != fits || (wait && static_cast<unsigned __int128>(*wait) != total)) broken("wait", "");
}

void check_icon(const std::vector<std::string>& args) {
    auto got = parse_icon_options(args);
    if (args.empty()) {
        if (got || got.error().message != "usage: lumenkite icon OUT.png [SIZE]") broken("icon usage", "");
        return;
    }
    uint64_t size = 256;
    if (args.size() >= 2) {
        // SIZE has a 32-bit limit, so 4294967296 gives the too large message, while 2000 parses
        // and fails the range check below.
        auto number = reference_number(args[1], 32);
        if (!number) {
            if (got || got.error().message != number.error().message) broken("SIZE", args[1]);
            return;
        }
        size = *number;
        if (size < 16 || size > 1024) {
            if (got || got.error().message != "SIZE must be between 16 and 1024") broken("SIZE range", args[1]);
            return;
        }
    }
    if (!got) broken("icon options refused", got.error().message);
    if (got->out != args[0] || got->size != size) broken("icon options", args[0]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(std::move(current));
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    // The piece after the last NUL is an argument even when empty: the bytes a, NUL give "a" and
    // "", and no input gives one empty argument.
    args.push_back(std::move(current));
    for (const std::string& arg : args) {
        check_number(arg, 32);
        check_number(arg, 64);
    }
    check_capture(args);
    check_icon(args);
    return 0;
}
