#pragma once
// UTF-8 in and out. Decoding is strict: a byte that starts no valid sequence
// (overlong forms and surrogates included) stands for U+FFFD by itself.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct Utf8Char {
    char32_t code;
    size_t offset; // bytes into the text
    size_t length; // bytes
};

std::vector<Utf8Char> utf8_chars(std::string_view text);
std::u32string decode_utf8(std::string_view text);
bool valid_utf8(std::string_view text);

// Code points beyond U+10FFFF are dropped.
void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view text);

// The Unicode White_Space set (the no-break space U+00A0 included).
bool is_unicode_white_space(char32_t c);
// Empty, or nothing but white space.
bool is_blank(std::string_view text);
