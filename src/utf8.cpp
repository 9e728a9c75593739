/*
 * Converts between UTF-8 bytes and code points, and tells whether text is valid or blank. Reading
 * rests on decode_at, which reports the code point at one position with the number of bytes it
 * used; the callers advance by that length, which is at least 1, so their loops end on broken
 * input too. Writing rests on append_utf8, one code point at a time.
 */
#include "utf8.hpp"

#include <cstdint>

namespace {

// The character that starts at byte `i`: a broken sequence is one byte of U+FFFD.
Utf8Char decode_at(std::string_view text, size_t i) {
    const auto b = static_cast<uint8_t>(text[i]);
    // 0 marks a byte that starts no character: a continuation byte (0x80 to 0xBF) or 0xF8 and
    // above.
    const size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 1) return {b, i, 1};
    if (len == 0 || i + len > text.size()) return {0xFFFD, i, 1};
    // Keeps the payload bits of the first byte: for length 3 the mask is 0x7F >> 3 = 0x0F, so 0xE2
    // gives 2.
    char32_t c = b & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        const auto cont = static_cast<uint8_t>(text[i + k]);
        if ((cont & 0xC0) != 0x80) return {0xFFFD, i, 1};
        c = (c << 6) | (cont & 0x3F);
    }
    // Indexed by length: the smallest code point that needs that many bytes. 0xC0 0x80 decodes to
    // 0, which is below 0x80, so it is refused as overlong.
    static constexpr char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0xFFFD, i, 1};
    return {c, i, len};
}

} // namespace

std::vector<Utf8Char> utf8_chars(std::string_view text) {
    std::vector<Utf8Char> chars;
    // No character is shorter than a byte, so the byte count is an upper bound.
    chars.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        chars.push_back(decode_at(text, i));
        i += chars.back().length;
    }
    return chars;
}

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (const Utf8Char& c : utf8_chars(text)) out.push_back(c.code);
    return out;
}

// Checked in place: a configuration file may be large, and a record per byte is not needed.
bool valid_utf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        if (static_cast<uint8_t>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Char c = decode_at(text, i);
        // A decoded U+FFFD is fine only when it was written as such (3 bytes).
        if (c.code == 0xFFFD && c.length != 3) return false;
        i += c.length;
    }
    return true;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) append_utf8(out, c);
    return out;
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_blank(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const Utf8Char c = decode_at(text, i);
        if (!is_unicode_white_space(c.code)) return false;
        i += c.length;
    }
    return true;
}
