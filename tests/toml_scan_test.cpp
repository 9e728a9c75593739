/*
 * Feeds small TOML texts to scan_toml and single tokens to big_unsigned_literal, to pin down how
 * integers above int64_t but within uint64_t are handled. scan_toml reports their values and start
 * positions, and gives a rewritten text in which floats take their place. big_unsigned_literal
 * judges one token by itself and returns nullopt for one that is smaller, larger or not a
 * well-formed integer.
 */
#include "toml_scan.hpp"

#include <gtest/gtest.h>

// Positions are toml++'s: lines from 1, columns from 1 in code points, in
// the text toml++ is given (a byte-order mark and a dropped stretch not counted).
TEST(TomlScan, PositionsCountCodePointsOfTheTextGiven) {
    struct Case {
        const char* text;
        TextPosition big;
    } cases[] = {
        {"x = 18446744073709551615\n", {1, 5}},
        {"\xEF\xBB\xBFx = 18446744073709551615\n", {1, 5}},
        {"x = { \"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\" = 0, y = 18446744073709551615 }\n", {1, 22}},
        {"a = 1\r\n# \xC3\xA9\nx = [\n  18446744073709551615]\n", {4, 3}},
        {"s = \"\"\"a\\\n\n  b\"\"\" # \\\nx = 18446744073709551615\n", {2, 5}},
        {"x = [\"\"\"a\\\n\n  b\"\"\", 18446744073709551615]\n", {1, 16}},
    };
    for (const auto& c : cases) {
        auto scanned = scan_toml(c.text);
        ASSERT_TRUE(scanned.has_value()) << c.text << ": " << scanned.error().message;
        // Must hold before element 0 is read below.
        ASSERT_EQ(scanned->big_integers.size(), 1u) << c.text;
        EXPECT_EQ(scanned->big_integers[0].at, c.big) << c.text << ": " << scanned->big_integers[0].at.line << ":"
                                                      << scanned->big_integers[0].at.column;
        EXPECT_EQ(scanned->big_integers[0].value, 18446744073709551615ull);
    }
}

TEST(TomlScan, BigLiteralsAreReplacedByFloatsOfTheSameLength) {
    auto scanned = scan_toml("a = [18446744073709551615, 0xFFFF_FFFF_FFFF_FFFF, 'x', -nan]\nb = 1\n");
    ASSERT_TRUE(scanned.has_value());
    ASSERT_TRUE(scanned->rewritten.has_value());
    // The 20-digit literal turns into "0." and 18 zeros, the 21-character hex one into "0." and 19
    // zeros. Equal lengths leave later columns unmoved, so -nan is at column 56 in both texts.
    EXPECT_EQ(*scanned->rewritten, "a = [0.000000000000000000, 0.0000000000000000000, 'x', -nan]\nb = 1\n");
    ASSERT_EQ(scanned->negative_nans.size(), 1u);
    EXPECT_EQ(scanned->negative_nans[0], (TextPosition{1, 56}));
    // Nothing to change: no copy.
    auto plain = scan_toml("a = 9223372036854775807\n");
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->rewritten.has_value());
    EXPECT_TRUE(plain->big_integers.empty());
}

TEST(TomlScan, BigUnsignedLiterals) {
    struct Case {
        const char* token;
        // Set from 2^63, the first integer past int64_t, up to 2^64 - 1. The octal 1 with 21 zeros
        // is 8^21 = 2^63, the lower bound again. Signs before a radix prefix, leading zeros and
        // misplaced underscores give nullopt.
        std::optional<uint64_t> value;
    } cases[] = {
        {"9223372036854775807", std::nullopt},
        {"9223372036854775808", 9223372036854775808ull},
        {"+18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"18_446_744_073_709_551_615", 18446744073709551615ull},
        {"18__446744073709551615", std::nullopt},
        {"_18446744073709551615", std::nullopt},
        {"18446744073709551615_", std::nullopt},
        {"018446744073709551615", std::nullopt},
        {"-18446744073709551615", std::nullopt},
        {"0x8000000000000000", 9223372036854775808ull},
        {"0xffffFFFFffffFFFF", 18446744073709551615ull},
        {"0x1_0000_0000_0000_0000", std::nullopt},
        {"+0x8000000000000000", std::nullopt},
        {"0X8000000000000000", std::nullopt},
        {"0o1000000000000000000000", 9223372036854775808ull},
        {"0o1777777777777777777778", std::nullopt},
        {"0b1111111111111111111111111111111111111111111111111111111111111111", 18446744073709551615ull},
        {"18446744073709551615.0", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"0x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(big_unsigned_literal(c.token), c.value) << c.token;
}
