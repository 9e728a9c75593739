#include "toml_scan.hpp"

#include <limits>

namespace {

bool is_digit_of(char c, unsigned base) {
    if (base == 16) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    return c >= '0' && c < static_cast<char>('0' + base);
}

unsigned digit_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

bool is_bare_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// What a number, boolean, date or time is made of; anything else ends it.
bool is_token_char(char c) { return is_bare_key_char(c) || c == '+' || c == '.' || c == ':'; }

bool is_horizontal_space(char c) { return c == ' ' || c == '\t'; }

bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    Result<ScannedToml> run() {
        // toml++ skips a byte-order mark without counting it.
        if (text_.starts_with("\xEF\xBB\xBF")) i_ = 3;
        while (i_ < text_.size()) {
            const char c = text_[i_];
            if (!is_ascii(c)) return fail("text outside ASCII outside a string or comment");
            if (expect_ != Expect::key && starts_value_token(c)) {
                if (auto scanned = scan_value_token(); !scanned) return fail(std::move(scanned).error());
                continue;
            }
            switch (c) {
            case '\n':
                step();
                if (nesting_.empty()) {
                    expect_ = Expect::key;
                    in_header_ = false;
                }
                break;
            case '#':
                while (i_ < text_.size() && text_[i_] != '\n') step();
                break;
            case '"':
            case '\'':
                if (auto scanned = scan_string(); !scanned) return fail(std::move(scanned).error());
                if (expect_ == Expect::value) expect_ = Expect::after_value;
                break;
            case '=':
                step();
                if (expect_ == Expect::key && !in_header_) expect_ = Expect::value;
                break;
            case '[':
                if (nesting_.empty() && expect_ == Expect::key && !in_header_) {
                    in_header_ = true;
                } else if (expect_ == Expect::value) {
                    nesting_.push_back('[');
                }
                step();
                break;
            case ']':
                step();
                if (!nesting_.empty() && nesting_.back() == '[') {
                    nesting_.pop_back();
                    expect_ = Expect::after_value;
                } else if (in_header_) {
                    in_header_ = false;
                    expect_ = Expect::after_value;
                }
                break;
            case '{':
                step();
                if (expect_ == Expect::value) {
                    nesting_.push_back('{');
                    expect_ = Expect::key;
                }
                break;
            case '}':
                step();
                if (!nesting_.empty() && nesting_.back() == '{') {
                    nesting_.pop_back();
                    expect_ = Expect::after_value;
                }
                break;
            case ',':
                step();
                if (!nesting_.empty()) expect_ = nesting_.back() == '[' ? Expect::value : Expect::key;
                break;
            default:
                // A bare key, or a stray character that toml++ reports.
                if (!is_token_char(c)) {
                    step();
                    break;
                }
                while (i_ < text_.size() && is_token_char(text_[i_])) step();
            }
        }
        if (!edits_.empty()) out_.rewritten = rewrite();
        return std::move(out_);
    }

private:
    enum class Expect { key, value, after_value };

    struct Edit {
        size_t begin;
        size_t end;
        std::string replacement;
    };

    // Moves over one byte of the text that toml++ is given.
    void step() {
        const auto b = static_cast<unsigned char>(text_[i_++]);
        if (b == '\n') {
            ++at_.line;
            at_.column = 1;
        } else if ((b & 0xC0) != 0x80) {
            ++at_.column;
        }
    }

    bool starts_with(size_t at, std::string_view s) const { return text_.substr(at).starts_with(s); }

    // Where a value stands, toml++ reads a number, boolean, date or time up to
    // the next value terminator, through quotes and brackets too, testing each
    // code point for white space on the way.
    static bool is_value_terminator(char c) {
        return is_horizontal_space(c) || (c >= '\n' && c <= '\r') || c == ']' || c == '}' || c == ',' || c == '#';
    }

    static bool starts_value_token(char c) {
        return !is_value_terminator(c) && c != '"' && c != '\'' && c != '[' && c != '{';
    }

    Result<void> scan_value_token() {
        const size_t begin = i_;
        const TextPosition at = at_;
        while (i_ < text_.size() && !is_value_terminator(text_[i_])) {
            if (!is_ascii(text_[i_])) return fail("text outside ASCII in a value");
            step();
        }
        if (expect_ != Expect::value) return {}; // after a value: toml++ reports it
        expect_ = Expect::after_value;
        const std::string_view token = text_.substr(begin, i_ - begin);
        if (token == "-nan") {
            out_.negative_nans.push_back(at);
        } else if (auto value = big_unsigned_literal(token)) {
            edits_.push_back({begin, i_, "0." + std::string(token.size() - 2, '0')});
            out_.big_integers.push_back({at, *value});
        }
        return {};
    }

    Result<void> scan_string() {
        const char quote = text_[i_];
        const std::string triple(3, quote);
        if (!starts_with(i_, triple)) {
            step();
            while (i_ < text_.size() && text_[i_] != '\n') {
                const char c = text_[i_];
                step();
                if (c == quote) return {};
                if (c == '\\' && quote == '"' && i_ < text_.size() && text_[i_] != '\n') step();
            }
            return {}; // unterminated: toml++ reports it
        }
        for (int k = 0; k < 3; ++k) step();
        while (i_ < text_.size()) {
            if (starts_with(i_, triple)) {
                // Up to two quotes of the run may belong to the text.
                while (i_ < text_.size() && text_[i_] == quote) step();
                return {};
            }
            if (quote == '"' && text_[i_] == '\\') {
                if (auto escaped = scan_multiline_escape(); !escaped) return escaped;
                continue;
            }
            step();
        }
        return {};
    }

    // At a backslash in a multi-line basic string. toml++ tests the code point
    // after the backslash, and the first one after a line-ending backslash's
    // trimmed space, for white space, which is undefined for many code points
    // outside ASCII. The trimmed stretch is dropped from the text here instead,
    // which leaves the string's value as it was.
    Result<void> scan_multiline_escape() {
        const size_t next = i_ + 1;
        if (next >= text_.size()) {
            step();
            return {};
        }
        const char e = text_[next];
        if (!is_ascii(e)) return fail("an escape outside ASCII");
        if (!is_horizontal_space(e) && !(e >= '\n' && e <= '\r')) {
            step();
            step();
            return {};
        }
        size_t j = next;
        while (j < text_.size() && is_horizontal_space(text_[j])) ++j;
        auto line_break = [&](size_t at) -> size_t {
            if (starts_with(at, "\n")) return 1;
            if (starts_with(at, "\r\n")) return 2;
            return 0;
        };
        const size_t first_break = line_break(j);
        // toml++ refuses it too, but only after its test of what follows.
        if (first_break == 0) return fail("a backslash and white space that do not end the line");
        j += first_break;
        while (j < text_.size()) {
            if (is_horizontal_space(text_[j])) {
                ++j;
            } else if (const size_t n = line_break(j)) {
                j += n;
            } else {
                break;
            }
        }
        edits_.push_back({i_, j, {}});
        i_ = j; // dropped, so not counted
        return {};
    }

    std::string rewrite() const {
        std::string out;
        out.reserve(text_.size());
        size_t from = 0;
        for (const Edit& edit : edits_) {
            out.append(text_.substr(from, edit.begin - from));
            out += edit.replacement;
            from = edit.end;
        }
        out.append(text_.substr(from));
        return out;
    }

    std::string_view text_;
    size_t i_ = 0;
    TextPosition at_;
    Expect expect_ = Expect::key;
    bool in_header_ = false;
    std::vector<char> nesting_; // '[' for an array, '{' for an inline table
    std::vector<Edit> edits_;
    ScannedToml out_;
};

} // namespace

std::optional<uint64_t> big_unsigned_literal(std::string_view token) {
    unsigned base = 10;
    if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'o' || token[1] == 'b')) {
        base = token[1] == 'x' ? 16 : token[1] == 'o' ? 8 : 2;
        token.remove_prefix(2);
    } else {
        if (token.starts_with('+')) token.remove_prefix(1);
        if (token.size() > 1 && token[0] == '0') return std::nullopt; // no leading zeros in decimal
    }
    // Digits, each underscore between two of them.
    if (token.empty() || !is_digit_of(token.front(), base) || !is_digit_of(token.back(), base)) return std::nullopt;
    uint64_t value = 0;
    constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
    for (size_t k = 0; k < token.size(); ++k) {
        const char c = token[k];
        if (c == '_') {
            if (!is_digit_of(token[k + 1], base)) return std::nullopt;
            continue;
        }
        if (!is_digit_of(c, base)) return std::nullopt;
        const unsigned digit = digit_value(c);
        if (value > (max - digit) / base) return std::nullopt;
        value = value * base + digit;
    }
    if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return value;
}

Result<ScannedToml> scan_toml(std::string_view text) { return Scanner(text).run(); }
