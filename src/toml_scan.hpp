#pragma once
// One pass over TOML text before toml++ 3.3.0 reads it, for what that
// reader cannot hold or must not be given:
// - integers above the signed 64-bit range (it holds no unsigned integers):
//   each is written over with a float literal of the same length and
//   remembered by where it starts;
// - "-nan", whose sign it drops;
// - inputs on which it reaches undefined behaviour: its test for white space
//   outside ASCII ends in __builtin_unreachable for U+00A1 to U+0499 and
//   U+FBC6 to U+FEFE, and is made outside strings and comments and after a
//   line-ending backslash of a multi-line string.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

// A position as toml++ gives it: line and column from 1, the column counted
// in code points.
struct TextPosition {
    uint32_t line = 1;
    uint32_t column = 1;
    auto operator<=>(const TextPosition&) const = default;
};

struct BigInteger {
    TextPosition at;
    uint64_t value = 0;
};

struct ScannedToml {
    // The text to give toml++ when it differs from the input.
    std::optional<std::string> rewritten;
    // In text order; positions are those of the text toml++ is given.
    std::vector<BigInteger> big_integers;
    std::vector<TextPosition> negative_nans;
};

// Valid UTF-8 in; fails for text that toml++ must not be given (text that
// is no valid TOML either).
Result<ScannedToml> scan_toml(std::string_view text);

// The value of a TOML integer literal above the signed 64-bit range that fits
// in 64 unsigned bits: decimal with an optional "+", or 0x, 0o, 0b.
std::optional<uint64_t> big_unsigned_literal(std::string_view token);
