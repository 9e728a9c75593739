#include "utf8.hpp"

#include <gtest/gtest.h>

TEST(Utf8, BrokenSequencesDecodeToOneReplacementPerByte) {
    struct Case {
        const char* text;
        std::u32string decoded;
        bool valid;
    } cases[] = {
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u00E9\u20AC\U0001F600", true},
        {"\xEF\xBF\xBD", U"\uFFFD", true},      // a real U+FFFD
        {"\xC0\xAF", U"\uFFFD\uFFFD", false},   // overlong "/"
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD", false}, // a surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", false}, // past U+10FFFF
        {"\xE2\x82", U"\uFFFD\uFFFD", false},   // cut short
        {"\x80x", U"\uFFFDx", false},           // a lone continuation byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_utf8(c.text), c.decoded) << c.text;
        EXPECT_EQ(valid_utf8(c.text), c.valid) << c.text;
    }
    EXPECT_EQ(encode_utf8(U"a\u00E9\u20AC\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(Utf8, BlankMeansOnlyUnicodeWhiteSpace) {
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank(" \t\n\r\xC2\xA0\xE3\x80\x80")); // no-break and ideographic spaces
    EXPECT_FALSE(is_blank(" x "));
    EXPECT_FALSE(is_blank("\xE2\x80\x8B")); // zero-width space is no white space
}
