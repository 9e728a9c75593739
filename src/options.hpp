#pragma once
// Command-line options and the unsigned number rule of the command line.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "result.hpp"

// The value of the first argument equal to `name`; none when the option is
// absent or its first occurrence is the last argument.
std::optional<std::string> find_option(std::span<const std::string> args, std::string_view name);

// An unsigned decimal of at most `bits` (32 or 64) bits, one leading "+" allowed.
Result<uint64_t> parse_unsigned(std::string_view text, unsigned bits);

struct CaptureOptions {
    bool area = true;
    uint64_t delay = 0;    // seconds
    uint64_t settle = 300; // milliseconds
};

// Reads --mode, --delay and --settle from the arguments after "capture".
Result<CaptureOptions> parse_capture_options(std::span<const std::string> args);

// delay * 1000 + settle in milliseconds, when that fits a signed 64-bit count.
Result<int64_t> capture_wait_ms(const CaptureOptions& options);

struct IconOptions {
    std::string out;
    uint32_t size = 256;
};

// Reads OUT and SIZE from the arguments after "icon".
Result<IconOptions> parse_icon_options(std::span<const std::string> args);
