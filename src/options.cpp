/*
 * Turns the words after the command into checked option values. The parsers pass numbers through
 * parse_unsigned and stop at the first error, so a caller gets either complete options or a
 * message. capture_wait_ms then joins the delay in seconds and the settle time in milliseconds
 * into one sleep length.
 */
#include "options.hpp"

#include <limits>

// Takes the word after the first match, even if it looks like another option. A name standing last
// counts as absent, so the default stays.
std::optional<std::string> find_option(std::span<const std::string> args, std::string_view name) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == name) {
            if (i + 1 < args.size()) return args[i + 1];
            return std::nullopt;
        }
    }
    return std::nullopt;
}

Result<uint64_t> parse_unsigned(std::string_view text, unsigned bits) {
    if (text.empty()) return fail("cannot parse integer from empty string");
    if (text == "+" || text == "-") return fail("invalid digit found in string");
    if (text.front() == '+') text.remove_prefix(1);
    // Shifting a 64-bit value by 64 is undefined, hence the separate case.
    const uint64_t max = bits >= 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t{1} << bits) - 1;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return fail("invalid digit found in string");
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Checked before multiplying, so `value` never passes `max`. With 8 bits, 25 followed by 6
        // is refused, as (255 - 6) / 10 is 24; followed by 5 it passes.
        if (value > (max - digit) / 10) return fail("number too large to fit in target type");
        value = value * 10 + digit;
    }
    return value;
}

Result<CaptureOptions> parse_capture_options(std::span<const std::string> args) {
    CaptureOptions options;
    if (auto mode = find_option(args, "--mode")) {
        if (*mode == "area") {
            options.area = true;
        } else if (*mode == "screen") {
            options.area = false;
        } else {
            return fail("unknown --mode '" + *mode + "' (area|screen)");
        }
    }
    if (auto delay = find_option(args, "--delay")) {
        auto parsed = parse_unsigned(*delay, 64);
        if (!parsed) return fail(std::move(parsed).error());
        options.delay = *parsed;
    }
    if (auto settle = find_option(args, "--settle")) {
        auto parsed = parse_unsigned(*settle, 64);
        if (!parsed) return fail(std::move(parsed).error());
        options.settle = *parsed;
    }
    return options;
}

Result<int64_t> capture_wait_ms(const CaptureOptions& options) {
    // The sleep takes a signed millisecond count; a total past it would wrap
    // negative and skip the wait altogether.
    constexpr uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // The first test must come first: it keeps delay * 1000 within the limit, so the subtraction
    // cannot wrap.
    if (options.delay > limit / 1000 || options.settle > limit - options.delay * 1000) {
        return fail("capture wait too long: " + std::to_string(options.delay) + " s plus " +
                    std::to_string(options.settle) + " ms does not fit in a 64-bit count of milliseconds");
    }
    return static_cast<int64_t>(options.delay * 1000 + options.settle);
}

Result<IconOptions> parse_icon_options(std::span<const std::string> args) {
    if (args.empty()) return fail("usage: lumenkite icon OUT.png [SIZE]");
    IconOptions options;
    options.out = args[0];
    if (args.size() >= 2) {
        auto parsed = parse_unsigned(args[1], 32);
        if (!parsed) return fail(std::move(parsed).error());
        if (*parsed < 16 || *parsed > 1024) return fail("SIZE must be between 16 and 1024");
        options.size = static_cast<uint32_t>(*parsed);
    }
    return options;
}
