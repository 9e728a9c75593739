/*
 * Runs and draws a floating multi-line text editor in an ImGui window, with a grip above to move
 * it and a handle at its right to set the wrap width. Each frame, show_floating_text_box has
 * prepare_field decode the caller's text, lay it out and apply the keyboard, sizes the window from
 * the result, then lets show_field handle the pointer and paint. Editing itself is stb_textedit's
 * work, reached through macros that map its string operations onto FieldText. Caret, selection and
 * undo history live in one static FieldMemory, so it serves one field, shown once per frame.
 */
#include "editor/mod/text_box.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "platform/gui/gui.hpp"
#include "utf8.hpp"

// ImGui 1.86's multi-line field cannot wrap, grow or take a layouter, so the
// field is built here on ImGui's own editing core with a layout of ours.
namespace text_field {

// One displayed row: `count` characters from `start`, a closing line break
// included.
struct Row {
    int start = 0;
    int count = 0;
    float width = 0;   // points, without the line break
    float visible = 0; // without the blanks that hang at its end
};

// Text as code points, with its layout. rows is derived from the other fields, so whatever changes
// chars must call layout before rows is read again.
struct FieldText {
    std::u32string chars;
    ImFont* font = nullptr;
    float size = 0;                // points
    float wrap_width = FLT_MAX;    // points
    std::vector<Row> rows;
};

// Advance in points, scaled from the font's own size to the field's. Code points above 0xFFFF are
// measured as U+FFFD, since ImWchar may have only 16 bits and a plain cast would pick some other
// glyph.
float char_width(const FieldText& t, char32_t c) {
    if (c == U'\n') return 0;
    ImWchar w = c <= 0xFFFF ? static_cast<ImWchar>(c) : static_cast<ImWchar>(0xFFFD);
    return t.font->GetCharAdvance(w) * t.size / t.font->FontSize;
}

bool is_blank(char32_t c) { return c == U' ' || c == U'\t' || c == 0x3000; }

// Greedy word wrap as ImGui's own text wrapping does it: breaks after blanks,
// blanks may hang past the edge, and a word longer than the line is cut.
void layout(FieldText& t) {
    // The whole text is laid out afresh each time. At least one row results: empty text gives a
    // single row of count 0, so row_of has a row to return.
    t.rows.clear();
    const std::u32string& s = t.chars;
    int n = static_cast<int>(s.size());
    int i = 0;
    while (true) {
        Row row{i, 0, 0, 0};
        float width = 0, visible = 0;
        int last_break = -1; // index just after the last blank run
        float width_at_break = 0, visible_at_break = 0;
        int j = i;
        bool ended_by_newline = false;
        while (j < n) {
            char32_t c = s[j];
            if (c == U'\n') {
                ended_by_newline = true;
                ++j;
                break;
            }
            float w = char_width(t, c);
            // Blanks never trigger a wrap, and j > i puts at least one character in a row; without
            // it, a limit narrower than one glyph would loop forever.
            if (!is_blank(c) && width + w > t.wrap_width && j > i) {
                // Goes back to the last break, or cuts the word here if the row has none. With
                // 1-point characters and a limit of 5.5, "hello world" overflows at 'w' (6 + 1)
                // and goes back to index 6: a row of 6 characters, width 6, visible 5.
                if (last_break > i) {
                    j = last_break;
                    width = width_at_break;
                    visible = visible_at_break;
                }
                break;
            }
            width += w;
            if (!is_blank(c)) visible = width;
            ++j;
            // Only the end of a blank run is a break, so a row takes the whole run along and the
            // next never starts midway through it.
            if (is_blank(c) && (j >= n || !is_blank(s[j]))) {
                last_break = j;
                width_at_break = width;
                visible_at_break = visible;
            }
        }
        row.count = j - i;
        row.width = width;
        row.visible = visible;
        t.rows.push_back(row);
        i = j;
        if (i >= n && !ended_by_newline) break;
        // "a\n" gives the rows {0, 2} and {2, 0}, so the caret at index 2 has a row to stand on.
        if (i >= n && ended_by_newline) {
            t.rows.push_back(Row{n, 0, 0, 0}); // the empty line after a final break
            break;
        }
    }
}

// An index on a wrap boundary belongs to the later row, and one at or past the end of the text
// falls through to the last row. With no rows at all the result would be -1.
int row_of(const FieldText& t, int index) {
    for (size_t r = 0; r < t.rows.size(); ++r) {
        const Row& row = t.rows[r];
        if (index < row.start + row.count) return static_cast<int>(r);
        // The end of a wrapped row is the start of the next one.
    }
    return static_cast<int>(t.rows.size()) - 1;
}

float line_height(const FieldText& t) { return t.size; }

int string_length(const FieldText* t) { return static_cast<int>(t->chars.size()); }

// Declared ahead because stb_textedit calls it through a macro, while StbTexteditRow is defined
// only by that header; hence the void pointer.
void layout_row(void* out, const FieldText* t, int start);

// stb moves its caret on only when this returns true. Layout follows at once, so that the next row
// stb asks for matches the new text.
bool insert_chars(FieldText* t, int at, const char32_t* text, int n) {
    t->chars.insert(static_cast<size_t>(at), text, static_cast<size_t>(n));
    layout(*t);
    return true;
}

void delete_chars(FieldText* t, int at, int n) {
    t->chars.erase(static_cast<size_t>(at), static_cast<size_t>(n));
    layout(*t);
}

// ASCII only. The test c > 0 is needed because strchr also finds the terminating zero and would
// count a null character as punctuation.
bool is_punctuation(char32_t c) {
    return c > 0 && c < 0x80 && std::strchr(",;.:!?()[]{}\"'/\\-", static_cast<int>(c)) != nullptr;
}

bool is_word_char(char32_t c) { return !(is_blank(c) || c == U'\n' || is_punctuation(c)); }

// Skips what is no word, then the word, and so ends at a word's start: in "foo, bar" index 8 goes
// to 5, and 5 to 0.
int word_left(const FieldText* t, int i) {
    while (i > 0 && !is_word_char(t->chars[i - 1])) --i;
    while (i > 0 && is_word_char(t->chars[i - 1])) --i;
    return i;
}

// Ends just behind a word, not at the start of the next one: in "foo, bar" index 0 goes to 3, and
// 3 to 8.
int word_right(const FieldText* t, int i) {
    int n = string_length(t);
    while (i < n && !is_word_char(t->chars[i])) ++i;
    while (i < n && is_word_char(t->chars[i])) ++i;
    return i;
}

constexpr int K_KEY = 0x200000; // above every character
constexpr int K_SHIFT = 0x400000;

// stb_textedit reaches FieldText through these macros, so they must stand before its include, and
// the functions they name must be declared by then.
#define STB_TEXTEDIT_CHARTYPE char32_t
#define STB_TEXTEDIT_POSITIONTYPE int
#define STB_TEXTEDIT_STRING FieldText
#define STB_TEXTEDIT_STRINGLEN(obj) string_length(obj)
#define STB_TEXTEDIT_LAYOUTROW(r, obj, n) layout_row(r, obj, n)
#define STB_TEXTEDIT_GETWIDTH(obj, n, i) char_width(*(obj), (obj)->chars[(n) + (i)])
#define STB_TEXTEDIT_GETWIDTH_NEWLINE (-1.0f)
// Code points end at 0x10FFFF, below K_KEY, so this comparison tells text from commands; stb
// inserts nothing for -1.
#define STB_TEXTEDIT_KEYTOTEXT(k) ((k) < K_KEY ? (k) : -1)
#define STB_TEXTEDIT_GETCHAR(obj, i) ((obj)->chars[i])
#define STB_TEXTEDIT_NEWLINE U'\n'
#define STB_TEXTEDIT_IS_SPACE(c) is_blank(c)
#define STB_TEXTEDIT_DELETECHARS(obj, i, n) delete_chars(obj, i, n)
#define STB_TEXTEDIT_INSERTCHARS(obj, i, c, n) insert_chars(obj, i, c, n)
#define STB_TEXTEDIT_MOVEWORDLEFT(obj, i) word_left(obj, i)
#define STB_TEXTEDIT_MOVEWORDRIGHT(obj, i) word_right(obj, i)
#define STB_TEXTEDIT_K_SHIFT K_SHIFT
#define STB_TEXTEDIT_K_LEFT (K_KEY + 1)
#define STB_TEXTEDIT_K_RIGHT (K_KEY + 2)
// stb's key switch needs Up, Down and the page keys defined, but apply_keyboard sends none of
// them: it calls move_vertically or sends text start and end instead.
#define STB_TEXTEDIT_K_UP (K_KEY + 3)
#define STB_TEXTEDIT_K_DOWN (K_KEY + 4)
#define STB_TEXTEDIT_K_LINESTART (K_KEY + 5)
#define STB_TEXTEDIT_K_LINEEND (K_KEY + 6)
#define STB_TEXTEDIT_K_TEXTSTART (K_KEY + 7)
#define STB_TEXTEDIT_K_TEXTEND (K_KEY + 8)
#define STB_TEXTEDIT_K_DELETE (K_KEY + 9)
#define STB_TEXTEDIT_K_BACKSPACE (K_KEY + 10)
#define STB_TEXTEDIT_K_UNDO (K_KEY + 11)
#define STB_TEXTEDIT_K_REDO (K_KEY + 12)
#define STB_TEXTEDIT_K_WORDLEFT (K_KEY + 13)
#define STB_TEXTEDIT_K_WORDRIGHT (K_KEY + 14)
#define STB_TEXTEDIT_K_PGUP (K_KEY + 15)
#define STB_TEXTEDIT_K_PGDOWN (K_KEY + 16)
#define STB_TEXTEDIT_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <imstb_textedit.h>
#pragma GCC diagnostic pop

// Describes the displayed row that holds `start`. stb steps from row to row by num_chars, so the
// count must include the line break and hanging blanks, or its positions would drift from the
// indices in chars.
void layout_row(void* out, const FieldText* t, int start) {
    StbTexteditRow* r = static_cast<StbTexteditRow*>(out);
    int index = row_of(*t, start);
    const Row& row = t->rows[static_cast<size_t>(index)];
    r->x0 = 0;
    r->x1 = row.width;
    r->baseline_y_delta = line_height(*t);
    r->ymin = 0;
    r->ymax = line_height(*t);
    r->num_chars = row.count;
}

} // namespace text_field

namespace {

using text_field::FieldText;
using text_field::K_KEY;
using text_field::Row;
constexpr int K_SHIFT_FLAG = text_field::K_SHIFT;

constexpr const char* AREA_ID = "lumenkite_text_edit";
constexpr float GRIP_HEIGHT = 12.0f;
constexpr float GRIP_EXTRA_WIDTH = 8.0f;
constexpr float GRIP_ROUNDING = 3.0f;
constexpr float GRIP_DOT_RADIUS = 1.5f;
constexpr float GRIP_DOT_SPACING = 5.0f;
constexpr float HANDLE_WIDTH = 8.0f;
constexpr float HANDLE_MIN_HEIGHT = 12.0f;
constexpr float HANDLE_LINE_INSET = 3.0f;
constexpr float HINT_FONT_SIZE = 10.0f;
constexpr ImU32 WHITE = IM_COL32(255, 255, 255, 255);
constexpr ImU32 FIELD_FILL = IM_COL32(0, 0, 0, 60);
constexpr ImU32 HINT_BACKGROUND = IM_COL32(0, 0, 0, 160);
constexpr const char* HINT = "Enter = done \xC2\xB7 Shift+Enter = new line \xC2\xB7 Esc = cancel";
constexpr const char* GRIP_HOVER = "Drag to move";
constexpr const char* HANDLE_HOVER = "Drag to set the width (the text wraps) \xC2\xB7 double-click to fit the text";

// Caret and selection of the one field, kept between frames like ImGui keeps
// its own field's state; forgotten when the field is not shown for a frame.
struct FieldMemory {
    ImGuiContext* context = nullptr;
    int last_frame = -1;
    // Compared with the caller's text in the next frame. A difference means it was changed
    // elsewhere, and then the caret and undo history no longer fit it.
    std::string text; // as the field left it
    text_field::STB_TexteditState state{};
};

FieldMemory& field_memory() {
    static FieldMemory memory;
    return memory;
}

// The field's look and layout inputs.
struct FieldStyle {
    ImFont* font = nullptr;
    float size = 0; // points
    ImU32 colour = 0;
    std::optional<size_t> wrap_columns;
};

float m_width(const FieldStyle& style) { return style.font->CalcTextSizeA(style.size, FLT_MAX, 0.0f, "M").x; }

// Lays the text out with the field's font and colour: wrapped at the
// columns plus half a column when there are columns, else only at breaks.
FieldText text_box_layouter(const FieldStyle& style, std::u32string text) {
    FieldText t;
    t.chars = std::move(text);
    t.font = style.font;
    t.size = style.size;
    // With 10 columns and an 8-point monospace font the limit is 84: ten characters (80) fit and
    // an eleventh (88) wraps. The half column absorbs rounding in the sums.
    t.wrap_width = style.wrap_columns ? (static_cast<float>(*style.wrap_columns) + 0.5f) * m_width(style) : FLT_MAX;
    text_field::layout(t);
    return t;
}

bool has_selection(const text_field::STB_TexteditState& s) { return s.select_start != s.select_end; }

std::u32string selected_text(const FieldText& t, const text_field::STB_TexteditState& s) {
    // A selection made leftwards has its end before its start. The clamps matter because substr
    // throws when its start lies past the end.
    int a = std::min(s.select_start, s.select_end), b = std::max(s.select_start, s.select_end);
    a = std::clamp(a, 0, static_cast<int>(t.chars.size()));
    b = std::clamp(b, 0, static_cast<int>(t.chars.size()));
    return t.chars.substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
}

// Typed text keeps line breaks and drops other control characters.
std::u32string insertable(std::u32string_view text) {
    std::u32string out;
    for (char32_t c : text) {
        // Carriage returns are dropped, so a pasted "a\r\nb" becomes "a\nb"; tabs go too.
        if (c == U'\n' || (c >= 0x20 && c != 0x7F)) out.push_back(c);
    }
    return out;
}

float caret_x(const FieldText& t, int index, int row) {
    const Row& r = t.rows[static_cast<size_t>(row)];
    float x = 0;
    for (int i = r.start; i < index && i < r.start + r.count; ++i) x += text_field::char_width(t, t.chars[i]);
    return x;
}

int caret_row(const FieldText& t, int cursor) { return text_field::row_of(t, cursor); }

// Up and Down by displayed row, so that wrapped rows count too.
void move_vertically(FieldText& t, text_field::STB_TexteditState& s, int direction, bool select) {
    int row = caret_row(t, s.cursor);
    // The x aimed for is kept over successive moves, so that passing a short row does not pull the
    // caret left for good. stb clears has_preferred_x on Left, Right or a click.
    float goal = s.has_preferred_x ? s.preferred_x : caret_x(t, s.cursor, row);
    int target = row + direction;
    int cursor = s.cursor;
    if (target < 0) {
        cursor = 0;
    } else if (target >= static_cast<int>(t.rows.size())) {
        cursor = static_cast<int>(t.chars.size());
    } else {
        const Row& r = t.rows[static_cast<size_t>(target)];
        float x = 0;
        cursor = r.start;
        int end = r.start + r.count;
        if (r.count > 0 && t.chars[end - 1] == U'\n') --end;
        bool wraps_on = target + 1 < static_cast<int>(t.rows.size()) && end == r.start + r.count;
        while (cursor < end) {
            float w = text_field::char_width(t, t.chars[cursor]);
            // Stops at the nearer side of a character: with 1-point characters a goal of 4.4 gives
            // index 4, and 4.6 gives 5.
            if (x + w / 2 > goal) break;
            x += w;
            ++cursor;
        }
        // On a wrapped row, end is already the next row's first index, and row_of would put the
        // caret there. With "hello " above "world", a goal of 9 runs to 6 and is taken back to 5.
        if (wraps_on && cursor == end && end > r.start) --cursor; // stay on this row
    }
    if (select) {
        // select_start is the fixed end. It is set only when a selection begins, so further Shift
        // moves stretch the same one.
        if (!has_selection(s)) s.select_start = s.cursor;
        s.select_end = cursor;
    } else {
        s.select_start = s.select_end = cursor;
    }
    s.cursor = cursor;
    s.has_preferred_x = 1;
    s.preferred_x = goal;
}

// Widens from the caret both ways over word characters, so the caller places the caret first. With
// no word character on either side the selection stays empty.
void select_word_at(const FieldText& t, text_field::STB_TexteditState& s) {
    int n = static_cast<int>(t.chars.size());
    int a = std::clamp(s.cursor, 0, n), b = a;
    while (a > 0 && text_field::is_word_char(t.chars[a - 1])) --a;
    while (b < n && text_field::is_word_char(t.chars[b])) ++b;
    s.select_start = a;
    s.select_end = b;
    s.cursor = b;
}

// This frame's keys and characters, in the order they came.
bool apply_keyboard(Gui& gui, FieldText& t, text_field::STB_TexteditState& s) {
    bool changed = false;
    std::u32string before = t.chars;
    auto key = [&](int k) { text_field::stb_textedit_key(&t, &s, k); };
    for (const InputEvent& e : gui.events()) {
        if (e.taken) continue;
        if (e.kind == InputKind::Char) {
            std::u32string c = insertable(std::u32string(1, e.codepoint));
            // With Ctrl held the letter belongs to a shortcut, handled below as a key event;
            // typing it as well would put a "c" into the text on Ctrl+C.
            if (!c.empty() && !e.mods.ctrl) key(static_cast<int>(c[0]));
            continue;
        }
        if (e.kind != InputKind::Key || !e.down) continue;
        int shift = e.mods.shift ? K_SHIFT_FLAG : 0;
        bool ctrl = e.mods.ctrl;
        switch (e.key) {
        case Key::Left:
            key((ctrl ? STB_TEXTEDIT_K_WORDLEFT : STB_TEXTEDIT_K_LEFT) | shift);
            break;
        case Key::Right:
            key((ctrl ? STB_TEXTEDIT_K_WORDRIGHT : STB_TEXTEDIT_K_RIGHT) | shift);
            break;
        case Key::Up:
            move_vertically(t, s, -1, shift != 0);
            break;
        case Key::Down:
            move_vertically(t, s, 1, shift != 0);
            break;
        case Key::Home:
            key((ctrl ? STB_TEXTEDIT_K_TEXTSTART : STB_TEXTEDIT_K_LINESTART) | shift);
            break;
        case Key::End:
            key((ctrl ? STB_TEXTEDIT_K_TEXTEND : STB_TEXTEDIT_K_LINEEND) | shift);
            break;
        case Key::PageUp:
            key(STB_TEXTEDIT_K_TEXTSTART | shift);
            break;
        case Key::PageDown:
            key(STB_TEXTEDIT_K_TEXTEND | shift);
            break;
        case Key::Delete:
            // Ctrl first selects up to the word's end, and the Delete that follows removes the
            // selection: "foo bar" from index 0 becomes " bar".
            if (ctrl && !has_selection(s)) key(STB_TEXTEDIT_K_WORDRIGHT | K_SHIFT_FLAG);
            key(STB_TEXTEDIT_K_DELETE);
            break;
        case Key::Backspace:
            if (ctrl && !has_selection(s)) key(STB_TEXTEDIT_K_WORDLEFT | K_SHIFT_FLAG);
            key(STB_TEXTEDIT_K_BACKSPACE);
            break;
        case Key::Enter:
            // Any Enter not yet taken breaks the line, with Shift or without; keeping a plain
            // Enter out is up to consume_enter earlier in the frame.
            key('\n');
            break;
        case Key::A:
            if (ctrl) {
                s.select_start = 0;
                s.select_end = s.cursor = static_cast<int>(t.chars.size());
            }
            break;
        case Key::C:
        case Key::X:
            if (ctrl && has_selection(s)) {
                ImGui::SetClipboardText(encode_utf8(selected_text(t, s)).c_str());
                if (e.key == Key::X) text_field::stb_textedit_cut(&t, &s);
            }
            break;
        case Key::V:
            if (ctrl) {
                const char* clip = ImGui::GetClipboardText();
                std::u32string paste = insertable(decode_utf8(clip ? clip : ""));
                // An empty paste is skipped because stb removes the selection before it inserts,
                // so pasting nothing would still delete text.
                if (!paste.empty()) text_field::stb_textedit_paste(&t, &s, paste.data(), static_cast<int>(paste.size()));
            }
            break;
        case Key::Z:
            if (ctrl) key(e.mods.shift ? STB_TEXTEDIT_K_REDO : STB_TEXTEDIT_K_UNDO);
            break;
        case Key::Y:
            if (ctrl) key(STB_TEXTEDIT_K_REDO);
            break;
        default:
            break;
        }
    }
    changed = t.chars != before;
    return changed;
}

// One frame of the field: this frame's typing applied, then laid out.
struct PreparedField {
    FieldText t;
    ImVec2 size{0, 0};
};

// Must run once per frame, before show_field. A second call in the same frame would find
// last_frame equal to frame, take the field for a new one and reset the caret and undo history.
PreparedField prepare_field(Gui& gui, std::string& text, const FieldStyle& style, float desired_width) {
    FieldMemory& memory = field_memory();
    int frame = ImGui::GetFrameCount();
    // A field shown in frame 41 and next in 43 counts as new, and so does one whose text changed
    // between frames other than by its own editing.
    bool fresh = memory.context != ImGui::GetCurrentContext() || memory.last_frame != frame - 1 || memory.text != text;
    PreparedField f{text_box_layouter(style, decode_utf8(text)), {}};
    if (fresh) {
        memory = FieldMemory{};
        // The 0 asks for a multi-line field; a single-line one would refuse line breaks.
        text_field::stb_textedit_initialize_state(&memory.state, 0);
        int end = static_cast<int>(f.t.chars.size());
        memory.state.cursor = memory.state.select_start = memory.state.select_end = end;
        memory.context = ImGui::GetCurrentContext();
    }
    memory.last_frame = frame;
    // Written back only on a change, so text that decoding and encoding would alter stays as it is
    // while merely shown.
    if (apply_keyboard(gui, f.t, memory.state)) text = encode_utf8(f.t.chars);
    // Must follow the write-back, or the field's own edit would look like an outside change in the
    // next frame and reset the caret.
    memory.text = text;

    // Without wrapping every blank counts; with it, blanks hang past the edge.
    float content_w = 0;
    for (const Row& r : f.t.rows) content_w = std::max(content_w, style.wrap_columns ? r.visible : r.width);
    // The caret after the last column stays inside the frame.
    f.size = ImVec2(std::max(desired_width, content_w + 1.0f),
                    text_field::line_height(f.t) * static_cast<float>(std::max<size_t>(f.t.rows.size(), 1)));
    return f;
}

// The field's item: pointer selection, then frame, selection, text and caret.
ImVec2 show_field(Gui& gui, PreparedField& f, const FieldStyle& style) {
    FieldText& t = f.t;
    text_field::STB_TexteditState& s = field_memory().state;
    ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##text_field", f.size);
    ImVec2 max(min.x + f.size.x, min.y + f.size.y);
    const ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsItemHovered()) gui.set_cursor(PointerShape::Text);
    ImVec2 local(io.MousePos.x - min.x, io.MousePos.y - min.y);
    // A press places the caret, Shift+press stretches the selection, and a double-click takes the
    // word at the caret just placed. Dragging counts only when the pointer moved; otherwise a
    // button held still would replace the word selection with one that ends at the pointer.
    if (ImGui::IsItemActivated()) {
        if (io.KeyShift) {
            text_field::stb_textedit_drag(&t, &s, local.x, local.y);
        } else {
            text_field::stb_textedit_click(&t, &s, local.x, local.y);
            if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) select_word_at(t, s);
        }
    } else if ((ImGui::IsItemActive() || ImGui::IsItemDeactivated()) && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)) {
        // Also in the release frame: a last move may come with the release.
        text_field::stb_textedit_drag(&t, &s, local.x, local.y);
    }

    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(min, max, FIELD_FILL);
    painter.AddRect(min, max, WHITE, 0.0f, 0, 1.0f);

    float line_h = text_field::line_height(t);
    int sel_a = std::min(s.select_start, s.select_end), sel_b = std::max(s.select_start, s.select_end);
    ImU32 selection = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    for (size_t r = 0; r < t.rows.size(); ++r) {
        const Row& row = t.rows[r];
        float y = min.y + line_h * static_cast<float>(r);
        int end = row.start + row.count;
        int shown_end = end;
        if (row.count > 0 && t.chars[end - 1] == U'\n') --shown_end;
        if (sel_a < sel_b && sel_a < end && sel_b > row.start) {
            float x0 = caret_x(t, std::max(sel_a, row.start), static_cast<int>(r));
            float x1 = caret_x(t, std::min(sel_b, shown_end), static_cast<int>(r));
            // A line break has no width of its own, so a quarter of the line height, 4 points at
            // 16, shows that it is selected, even on an empty row.
            if (sel_b > shown_end && shown_end < end) x1 += line_h * 0.25f; // the selected line break
            painter.AddRectFilled(ImVec2(min.x + x0, y), ImVec2(min.x + x1, y + line_h), selection);
        }
        std::string line = encode_utf8(std::u32string_view(t.chars).substr(static_cast<size_t>(row.start),
                                                                            static_cast<size_t>(shown_end - row.start)));
        painter.AddText(style.font, style.size, ImVec2(min.x, y), style.colour, line.c_str(), line.c_str() + line.size());
    }
    int row = caret_row(t, s.cursor);
    // Hanging blanks can put the caret beyond the frame; it is then held at the right edge.
    float cx = std::min(min.x + caret_x(t, s.cursor, row), max.x - 1.0f);
    float cy = min.y + line_h * static_cast<float>(row);
    painter.AddLine(ImVec2(cx + 0.5f, cy), ImVec2(cx + 0.5f, cy + line_h), style.colour, 1.0f);
    return f.size;
}

} // namespace

// With Shift held nothing is taken, and the press stays for apply_keyboard as a line break. Call
// this before show_floating_text_box in the frame, which would otherwise type the Enter. Presses
// for which mods.command() holds are left in place too.
bool consume_enter(Gui& gui) {
    if (gui.modifiers().shift) return false;
    size_t taken = gui.take_key_presses(Key::Enter, [](const PressedKey& press) { return !press.mods.command(); });
    return taken > 0;
}

namespace {

// This frame's movement of a drag, also in the frame of its release, where
// a last move may arrive with the release.
ImVec2 drag_delta(Gui& gui, const Response& r) {
    if (r.dragged) return r.drag_delta;
    return r.drag_stopped ? gui.pointer_delta() : ImVec2(0, 0);
}

// The field and, at its right, the width handle.
void show_text_box(Gui& gui, const FloatingTextBox& box, PreparedField& field, const FieldStyle& style) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    float h = show_field(gui, field, style).y;

    ImGui::SameLine();
    ImVec2 min = ImGui::GetCursorScreenPos();
    ImVec2 max(min.x + HANDLE_WIDTH, min.y + std::max(h, HANDLE_MIN_HEIGHT));
    ImGui::Dummy(ImVec2(max.x - min.x, max.y - min.y));
    Response handle = gui.interact("##width_handle", min, max);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(min, max, box.accent_color, GRIP_ROUNDING, ImDrawFlags_RoundCornersBottomRight);
    float cx = (min.x + max.x) / 2;
    painter.AddLine(ImVec2(cx, min.y + HANDLE_LINE_INSET), ImVec2(cx, max.y - HANDLE_LINE_INSET), WHITE, 1.0f);
    if (handle.hovered) {
        gui.set_cursor(PointerShape::ResizeHorizontal);
        ImGui::SetTooltip("%s", HANDLE_HOVER);
    }
    if (handle.double_clicked) {
        // Without a width of its own the box goes back to the default. Testing this ahead of the
        // drag keeps a movement in the same frame from setting a width again.
        box.box_width.reset();
    } else if (handle.dragged || handle.drag_stopped) {
        // The pointer moves in screen points while the width is in image pixels: 30 points at
        // scale 2 widen 200 to 215. A first drag starts from default_width.
        float w = box.box_width.value_or(box.default_width) + drag_delta(gui, handle).x / box.scale;
        // At least two advances wide, also when the sum is not a number, as 0 / 0 with a zero
        // scale would make it.
        box.box_width = std::isnan(w) ? 2 * box.advance : std::max(2 * box.advance, w);
    }
    ImGui::PopStyleVar();
}

} // namespace

void show_floating_text_box(Gui& gui, const FloatingTextBox& box) {
    // box is const, but its text, anchor and box_width are references, so the calls below change
    // the caller's state; these copies tell at the end whether they did.
    const std::string text_before = box.text;
    const Point anchor_before = box.anchor;
    const std::optional<float> width_before = box.box_width;
    FieldStyle style{box.font ? box.font : ImGui::GetFont(), box.font_size, box.text_color, box.wrap_columns};
    PreparedField field = prepare_field(gui, box.text, style, box.screen_width);
    ImFont* small = gui.font(FontKind::Proportional, HINT_FONT_SIZE);
    ImVec2 hint_size = small->CalcTextSizeA(HINT_FONT_SIZE, FLT_MAX, 0.0f, HINT);

    // Sized from this frame's text: an auto-sized window would follow a
    // frame late and clip a new line until the next input.
    float row_height = std::max(field.size.y, HANDLE_MIN_HEIGHT);
    ImGui::SetNextWindowPos(box.position);
    // The parts add up exactly: one 16-point row gives 12 for the grip, 16 for the row and 10 for
    // the hint.
    ImGui::SetNextWindowSize(ImVec2(std::max(field.size.x + GRIP_EXTRA_WIDTH, hint_size.x),
                                    GRIP_HEIGHT + row_height + hint_size.y));
    // Each part paints its own background, and moving goes through the grip and the anchor, so
    // ImGui's decoration, dragging and keyboard navigation are switched off.
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBackground |
                                       ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollWithMouse |
                                       ImGuiWindowFlags_NoFocusOnAppearing;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::Begin(AREA_ID, nullptr, flags);
    // Pushed after Begin, so popped before End. Any spacing between grip, field and hint would
    // push the hint past the height set above.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));

    // Over the field, which may grow past its desired width, and the handle.
    ImVec2 grip_min = ImGui::GetCursorScreenPos();
    ImVec2 grip_max(grip_min.x + field.size.x + GRIP_EXTRA_WIDTH, grip_min.y + GRIP_HEIGHT);
    ImGui::Dummy(ImVec2(grip_max.x - grip_min.x, GRIP_HEIGHT));
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(grip_min, grip_max, box.accent_color, GRIP_ROUNDING, ImDrawFlags_RoundCornersTop);
    ImVec2 c((grip_min.x + grip_max.x) / 2, (grip_min.y + grip_max.y) / 2);
    for (float dx : {-GRIP_DOT_SPACING, 0.0f, GRIP_DOT_SPACING}) {
        painter.AddCircleFilled(ImVec2(c.x + dx, c.y), GRIP_DOT_RADIUS, WHITE);
    }
    Response grip = gui.interact("##grip", grip_min, grip_max);
    if (grip.hovered) {
        gui.set_cursor(PointerShape::Move);
        ImGui::SetTooltip("%s", GRIP_HOVER);
    }
    if (grip.dragged || grip.drag_stopped) {
        ImVec2 delta = drag_delta(gui, grip);
        box.anchor.x = std::clamp(box.anchor.x + delta.x / box.scale, 0.0f, box.image_width);
        box.anchor.y = std::clamp(box.anchor.y + delta.y / box.scale, 0.0f, box.image_height);
    }

    show_text_box(gui, box, field, style);

    ImVec2 hint_min = ImGui::GetCursorScreenPos();
    ImGui::Dummy(hint_size);
    painter.AddRectFilled(hint_min, ImVec2(hint_min.x + hint_size.x, hint_min.y + hint_size.y), HINT_BACKGROUND);
    painter.AddText(small, HINT_FONT_SIZE, hint_min, WHITE, HINT);

    ImGui::PopStyleVar();
    ImGui::End();
    ImGui::PopStyleVar(3);

    // The canvas places and sizes the box from these at the start of a frame,
    // so a change shows only in the next one, which no input may bring.
    if (box.text != text_before || box.anchor.x != anchor_before.x || box.anchor.y != anchor_before.y ||
        box.box_width != width_before) {
        gui.request_repaint();
    }
}
