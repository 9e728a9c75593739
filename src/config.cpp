/*
 * Reads the user's defaults from a TOML file and writes them back. load_config fetches the text
 * under a size limit and passes it to parse_config, which checks the encoding, has parse_document
 * run scan_toml and then toml++, and picks the known keys from the table. For some floating-point
 * widths read_width prefers what the scan noted at the same position. save_config goes the other
 * way: format_config builds the text and write_file_replacing stores it. Both directions share
 * WIDTH_KEYS and the order of widths_array.
 */
#include "config.hpp"
#include "file_write.hpp"
#include "toml_scan.hpp"
#include "user_home.hpp"
#include "utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <utility>

// toml++ checks its own assumptions with TOML_ASSERT: by default an abort, or
// with NDEBUG an assumption that clang's optimiser may rely on. Malformed
// input breaks some of them ("[" then a line feed; a date whose "T" is not
// followed by a digit), and the code after each reports the error anyway. A
// broken one is noted instead, and the parse then counts as failed.
namespace toml_check {
// One flag per thread, so parses running side by side do not mark each other as failed.
inline thread_local bool assertion_failed = false;
}
#define TOML_ASSERT(expr) ((expr) ? static_cast<void>(0) : static_cast<void>(toml_check::assertion_failed = true))
#pragma push_macro("NDEBUG")
#undef NDEBUG
#include <toml++/toml.h>
#pragma pop_macro("NDEBUG")

namespace fs = std::filesystem;

std::array<float, 8> widths_array(const Widths& w) {
    return {w.pen, w.line, w.arrow, w.rect, w.ellipse, w.marker, w.text, w.emoji};
}

Widths widths_from_array(const std::array<float, 8>& v) {
    return Widths{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
}

std::string config_home() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative value such as "conf" is ignored and HOME decides. HOME only has to be non-empty;
    // an empty one would otherwise give "/.config".
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config";
    auto from_database = password_database_home();
    return from_database ? *from_database + "/.config" : std::string();
}

std::string config_path() {
    std::string base = config_home();
    if (base.empty()) base = ".";
    return base + "/lumenkite/config.toml";
}

namespace {

// The position in this list is the index into widths_array, for reading as well as writing.
// Changing the order here alone would give one tool's width to another.
constexpr std::array<const char*, 8> WIDTH_KEYS{"pen", "line", "arrow", "rect", "ellipse", "marker", "text", "emoji"};

// toml++ with what the scan found beside it.
struct ParsedDocument {
    toml::table table;
    ScannedToml scanned;
};

Result<ParsedDocument> parse_document(std::string_view input) {
    auto scanned = scan_toml(input);
    if (!scanned) return fail(std::move(scanned).error());
    ParsedDocument doc;
    doc.scanned = std::move(*scanned);
    // The flag may still be set from an earlier parse on this thread, which would make a good file
    // fail.
    toml_check::assertion_failed = false;
    toml::parse_result parsed = toml::parse(doc.scanned.rewritten ? std::string_view(*doc.scanned.rewritten) : input);
    doc.scanned.rewritten.reset();
    // Tested before the parser's own verdict, so that after a broken assertion even a parse that
    // reports success is refused.
    if (toml_check::assertion_failed) return fail("the TOML reader's own check failed");
    if (!parsed) return fail(std::string(parsed.error().description()));
    doc.table = std::move(parsed).table();
    return doc;
}

TextPosition position_of(const toml::node& node) {
    return {node.source().begin.line, node.source().begin.column};
}

Result<float> read_width(const ParsedDocument& doc, const toml::node& node) {
    if (const auto* i = node.as_integer()) return static_cast<float>(i->get());
    if (const auto* f = node.as_floating_point()) {
        const TextPosition at = position_of(node);
        const auto& big = doc.scanned.big_integers;
        // big_integers must be sorted by position for this search. A floating-point node found
        // there gets the scan's value instead of the parsed double, so scan and parser must count
        // lines and columns alike.
        const auto found = std::lower_bound(big.begin(), big.end(), at,
                                            [](const BigInteger& b, const TextPosition& p) { return b.at < p; });
        if (found != big.end() && found->at == at) return static_cast<float>(found->value);
        const double d = f->get();
        if (std::isnan(d)) {
            const auto& negative = doc.scanned.negative_nans;
            const bool minus = std::binary_search(negative.begin(), negative.end(), at);
            return minus ? -std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::quiet_NaN();
        }
        return static_cast<float>(d);
    }
    return fail("a width must be a number");
}

Result<Widths> read_widths(const ParsedDocument& doc, const toml::node& node) {
    // Starting from the defaults lets a file set just some tools. The array [5, 6] sets pen to 5
    // and line to 6 and leaves arrow at 4. Unknown table keys and elements past the eighth are
    // ignored, while a known entry that is no number fails the whole read.
    std::array<float, 8> values = widths_array(Widths{});
    if (const auto* table = node.as_table()) {
        for (size_t k = 0; k < WIDTH_KEYS.size(); ++k) {
            if (const toml::node* value = table->get(WIDTH_KEYS[k])) {
                auto width = read_width(doc, *value);
                if (!width) return fail(std::move(width).error());
                values[k] = *width;
            }
        }
        return widths_from_array(values);
    }
    if (const auto* array = node.as_array()) {
        for (size_t k = 0; k < values.size() && k < array->size(); ++k) {
            auto width = read_width(doc, *array->get(k));
            if (!width) return fail(std::move(width).error());
            values[k] = *width;
        }
        return widths_from_array(values);
    }
    return fail("widths must be a table or an array");
}

} // namespace

// A missing key keeps its default and an unknown key is ignored, but a known key with a wrong type
// or range fails the whole text, so the caller gets no half-read Config.
Result<Config> parse_config(std::string_view text) {
    if (!valid_utf8(text)) return fail("the file is not valid UTF-8");
    auto doc = parse_document(text);
    if (!doc) return fail(std::move(doc).error());
    Config config;
    const toml::table& root = doc->table;

    if (const toml::node* delay = root.get("delay")) {
        const auto* i = delay->as_integer();
        // Checked in 64 bits before the cast, which would turn 4294967296 into 0 and -1 into
        // 4294967295.
        if (i == nullptr || i->get() < 0 || i->get() > 4294967295LL) return fail("delay must be an integer from 0 to 4294967295");
        config.delay = static_cast<uint32_t>(i->get());
    }
    if (const toml::node* color = root.get("color")) {
        const auto* array = color->as_array();
        if (array == nullptr || array->size() < 3) return fail("color must be an array of three integers");
        for (size_t k = 0; k < 3; ++k) {
            const auto* i = array->get(k)->as_integer();
            if (i == nullptr || i->get() < 0 || i->get() > 255) return fail("color values must be integers from 0 to 255");
            config.color[k] = static_cast<uint8_t>(i->get());
        }
    }
    if (const toml::node* widths = root.get("widths")) {
        auto read = read_widths(*doc, *widths);
        if (!read) return fail(std::move(read).error());
        config.widths = *read;
    }
    if (const toml::node* save_dir = root.get("save_dir")) {
        const auto* s = save_dir->as_string();
        if (s == nullptr) return fail("save_dir must be a string");
        config.save_dir = s->get();
    }
    return config;
}

namespace {

// A hand-written file is a few hundred bytes; anything far larger is no configuration.
constexpr size_t MAX_CONFIG_BYTES = size_t{1} << 20;

// The whole text of a regular file of at most MAX_CONFIG_BYTES. Anything else
// (a FIFO, a device, a folder, a larger file) reads as missing: opening does
// not wait for a writer, and nothing is read before the type is known.
std::optional<std::string> read_config_text(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st {};
    // Asks the open descriptor, not the path, so the file checked is the file read even if the
    // path is replaced in between.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<uint64_t>(st.st_size) > MAX_CONFIG_BYTES) {
        return std::nullopt;
    }
    // One byte more than the size, to see the end (or a file that grew).
    std::string text(static_cast<size_t>(st.st_size) + 1, '\0');
    size_t got = 0;
    for (;;) {
        // A full buffer must grow before the next read, as a read of 0 bytes would look like the
        // end. For 300 bytes the buffer holds 301, so after 300 there is room for the read that
        // returns 0. A file of exactly MAX_CONFIG_BYTES passes; one more byte fills the largest
        // buffer and is refused.
        if (got == text.size()) {
            if (text.size() > MAX_CONFIG_BYTES) return std::nullopt;
            text.resize(std::min(text.size() * 2, MAX_CONFIG_BYTES + 1));
        }
        const ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    return text;
}

} // namespace

Config load_config() {
    const std::optional<std::string> text = read_config_text(config_path());
    if (!text) return Config{};
    auto parsed = parse_config(*text);
    return parsed ? std::move(parsed).value() : Config{};
}

namespace {

// The parameter must be unsigned: bytes from 0x80 on, which make up longer UTF-8 sequences, would
// be negative as signed char and count as control characters.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Three quotes in a row would end a multi-line string early; one or two are allowed inside it.
bool has_run(std::string_view s, char quote) {
    return s.find(std::string(3, quote)) != std::string_view::npos;
}

std::string escape_basic(std::string_view s, bool multiline) {
    std::string out;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += multiline ? "\n" : "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (is_control(c)) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04X", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    return out;
}

// The first of the five TOML string forms that can hold the text as it is.
std::string toml_string(std::string_view s) {
    bool dquote = false, squote = false, backslash = false, newline = false, other_control = false;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '"') dquote = true;
        else if (ch == '\'') squote = true;
        else if (ch == '\\') backslash = true;
        else if (ch == '\n') newline = true;
        else if (ch != '\t' && is_control(c)) other_control = true;
    }
    // TOML drops a line feed right after the opening quotes of a multi-line string. Without this
    // extra one, a text that itself starts with a line feed would lose it.
    const std::string lead = newline ? "\n" : "";
    // C:\dir has a backslash and goes into single quotes, it's stays in double quotes, and a text
    // with both kinds of quote but no backslash can take three double quotes. A control character
    // other than tab and line feed leaves only the two escaped forms.
    if (!dquote && !backslash && !newline && !other_control) return "\"" + std::string(s) + "\"";
    if (!squote && !newline && !other_control) return "'" + std::string(s) + "'";
    if (!backslash && !other_control && !has_run(s, '"')) return "\"\"\"" + lead + std::string(s) + "\"\"\"";
    if (!other_control && !has_run(s, '\'')) return "'''" + lead + std::string(s) + "'''";
    if (newline) return "\"\"\"" + lead + escape_basic(s, true) + "\"\"\"";
    return "\"" + escape_basic(s, false) + "\"";
}

} // namespace

// The fewest digits that read back as the same float, always in plain
// positional form with at least one fractional digit.
std::string format_width(float v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    if (v == 0.0f) return std::signbit(v) ? "-0.0" : "0.0";
    char buf[64];
    // The shortest digits come as 1.8e+01 for 18 and 5e-02 for 0.05; the steps below split them
    // into digits 18 and 5 and exponents 1 and -2.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    (void)ec;
    std::string_view sci(buf, static_cast<size_t>(end - buf));
    const bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    const size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    std::string_view exp_text = sci.substr(e + 1);
    // from_chars accepts no plus sign and would leave exponent at 0.
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    // The value is 0.d1d2d3... × 10^(exponent + 1).
    const int point = exponent + 1;
    std::string whole, fraction;
    // point is where the decimal point falls among the digits. For 18 it is 2, giving 18.0; for
    // 2.5 it is 1, which splits 25 into 2 and 5; for 0.05 it is -1, which puts one zero before the
    // 5; for 1e10 it is 11, which adds ten zeros to the 1.
    if (point <= 0) {
        whole = "0";
        fraction = std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
        whole = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        whole = digits.substr(0, static_cast<size_t>(point));
        fraction = digits.substr(static_cast<size_t>(point));
    }
    if (fraction.empty()) fraction = "0";
    return (negative ? "-" : "") + whole + "." + fraction;
}

std::string format_config(const Config& config) {
    std::string out;
    // The single keys must come before the [widths] header, since TOML would assign keys after it
    // to that table.
    out += "delay = " + std::to_string(config.delay) + "\n";
    out += "color = [\n";
    for (uint8_t c : config.color) out += "    " + std::to_string(c) + ",\n";
    out += "]\n";
    out += "save_dir = " + toml_string(config.save_dir) + "\n";
    out += "\n[widths]\n";
    const auto values = widths_array(config.widths);
    for (size_t k = 0; k < values.size(); ++k) {
        out += std::string(WIDTH_KEYS[k]) + " = " + format_width(values[k]) + "\n";
    }
    return out;
}


// Written beside the file and renamed over it, so that a failed write (a full
// disk, a killed process) never leaves an empty or half-written file behind.
Result<void> save_config(const Config& config) {
    const std::string path = config_path();
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec) return fail(system_error(ec.value()));
    return write_file_replacing(path, format_config(config));
}
