// The linker-script reader: a scanner with start states and a parser that
// fill a LinkerCommandFile from one preprocessed ".lkr" script, and the
// model's constructors.
#include "lkrfile.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alert.h"
#include "alloc.h"
#include "hash.h"
#include "main.h"
#include "strcache.h"
#include "vector.h"

namespace {
// T_EOF stands first and is therefore the default of a Token, so an empty Token reads as the end
// of the script. T_BANK serves four keywords, which are told apart by the token's value.
enum Tok {
    T_EOF, T_LIBPATH, T_FILES, T_BANK, T_NAME, T_START, T_END, T_FILL, T_PROTECTED, T_SECTION, T_ROM, T_RAM,
    T_STACK, T_SIZE, T_ERROR, T_INCLUDE, T_LKRPATH, T_ID, T_NUMBER, T_PLUS, T_MINUS, T_MUL, T_DIV, T_PATH,
    T_LINE, T_SEMICOLON, T_EQ,
};

// Keywords in table order, with their token and the start state they lead to
// (-1: the state is kept).
struct Keyword {
    const char* text;
    Tok tok;
    int bank;  // the region type of DATABANK .. CODEPAGE
    int next_state;
};
// PROTECTED leads to state 0 because it has no value after it, while NAME, ROM and RAM lead to
// state 1, the one state in which identifiers are matched. A new keyword that takes a value needs
// the state that can scan that value, or the value is met as unknown characters.
constexpr Keyword kKeywords[] = {
    {"LIBPATH", T_LIBPATH, 0, 2},     {"FILES", T_FILES, 0, 2},
    {"DATABANK", T_BANK, MEMR_DATABANK, -1}, {"SHAREBANK", T_BANK, MEMR_SHAREBANK, -1},
    {"ACCESSBANK", T_BANK, MEMR_ACCESSBANK, -1}, {"CODEPAGE", T_BANK, MEMR_CODEPAGE, -1},
    {"NAME", T_NAME, 0, 1},           {"START", T_START, 0, 3},
    {"END", T_END, 0, 3},             {"FILL", T_FILL, 0, 3},
    {"PROTECTED", T_PROTECTED, 0, 0}, {"SECTION", T_SECTION, 0, -1},
    {"ROM", T_ROM, 0, 1},             {"RAM", T_RAM, 0, 1},
    {"STACK", T_STACK, 0, -1},        {"SIZE", T_SIZE, 0, 3},
    {"ERROR", T_ERROR, 0, 5},         {"INCLUDE", T_INCLUDE, 0, 5},
    {"LKRPATH", T_LKRPATH, 0, 5},
};

struct Token {
    Tok tok = T_EOF;
    const char* text = nullptr;  // interned: keyword, identifier, path or line text
    uint64_t value = 0;          // number, or the bank type
    uint32_t line = 0;           // the line the token stands on
};

// The scanner and parser of one script.
struct LkrReader {
    std::string text;           // the whole script
    size_t pos = 0;
    // Keywords, punctuation and blanks are matched in states 0 to 4. State 1 adds identifiers, 2
    // paths, 3 numbers and operators, 4 the number and file name of a line marker; state 5 takes
    // the rest of the line as one text.
    int state = 0;              // start state 0..5
    uint32_t line = 1;          // line counter of the scanner
    // Kept apart from `line` because the scanner is one token ahead of the parser and may already
    // stand on a later line.
    uint32_t msg_line = 1;      // the messages' line: that of the last token consumed
    const char* file = nullptr; // the messages' file (the script, or a line marker's name)
    Token look;                 // the parser's lookahead
    bool failed = false;        // a syntax-level error ended the parse
    LinkerCommandFile* lc = nullptr;
};

// Neither the blank nor ";" belongs to a path, so both separate paths in a list; a path with
// blanks in it has to be quoted.
bool is_path_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '/' || c == ':' ||
           c == '\\' || c == '_';
}
bool is_id_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_id_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool is_dec(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Expects a character that is_hex accepts: "7" gives 7, and "F" becomes "f" and gives 15.
int hex_digit(char c) { return is_dec(c) ? c - '0' : std::tolower(c) - 'a' + 10; }

// The digits must have been checked by the caller, and prefix and suffix left out. "1F" in base 16
// goes 1, then 1 * 16 + 15 = 31. The sum is kept modulo 2^64.
uint64_t number_of(const char* b, size_t n, int base) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; i++) v = v * uint64_t(base) + uint64_t(hex_digit(b[i]));
    return v;
}

// Passes the address of msg_line but the current value of `file`, so a change of file name has to
// be passed on by another call.
void set_location(LkrReader& r) { alert_setLocation(r.file, &r.msg_line, nullptr, nullptr); }

void lkr_error(LkrReader& r, const char* text) {
    set_location(r);
    alert_typedf("E", "error in linker script: %s", text);
}

// ---- scanner ---------------------------------------------------------------------
// Match lengths of the patterns at the current position (0: no match).
size_t match_quoted(const std::string& s, size_t p) {
    if (s[p] != '"') return 0;
    size_t q = p + 1;
    while (q < s.size() && (is_path_char(s[q]) || s[q] == ' ')) q++;
    // The length counts both quotes: "a b" in quotes gives 5. An empty pair of quotes, or one not
    // closed before a character outside the set, is no match.
    return (q > p + 1 && q < s.size() && s[q] == '"') ? q - p + 1 : 0;
}

// The scanner's patterns, in their order: the longest match wins, the
// earlier pattern on a tie.
enum Pat {
    P_NONE, P_KEYWORD, P_ID, P_DEC, P_HEX0X, P_HEXH, P_OP, P_PATH, P_QPATH, P_MARKNUM, P_MARKFILE,
    P_REST, P_PUNCT, P_HASH, P_COMMENT, P_BLANK, P_NEWLINE
};

struct Match {
    Pat pat = P_NONE;
    size_t len = 0;
    const Keyword* kw = nullptr;  // P_KEYWORD: which one

    void offer(Pat p, size_t n, const Keyword* k = nullptr) {
        // An equal length is refused, which gives the tie to the earlier offer, and so is a length
        // of 0, which lets callers offer an empty run unchecked. In state 1 "NAME" stays a keyword
        // (4 against 4), while "NAMES" becomes an identifier (5 against 4).
        if (n <= len) return;
        pat = p;
        len = n;
        kw = k;
    }
};

// Length of the run of characters from `p` that `in` accepts.
template <class Pred>
size_t run_length(const std::string& s, size_t p, Pred in) {
    size_t q = p;
    while (q < s.size() && in(s[q])) q++;
    return q - p;
}

bool not_newline(char c) { return c != '\n'; }

// Compares case-sensitively and does not look at what follows the keyword; a longer word is told
// from a keyword only by a longer match of another pattern.
void offer_keywords(Match& m, const std::string& s, size_t p) {
    for (const Keyword& k : kKeywords) {
        size_t n = std::strlen(k.text);
        if (s.compare(p, n, k.text) == 0) m.offer(P_KEYWORD, n, &k);
    }
}

// State 3: decimal and hexadecimal numbers and the operators between them.
void offer_numbers(Match& m, const std::string& s, size_t p) {
    const char c = s[p];
    // A number is offered in each form it fits and the length decides. For "10h" the decimal form
    // has 2 characters and the "h" form 3, so the value is 16; for "0x10" the decimal form covers
    // just the "0" and the prefixed form all 4.
    m.offer(P_DEC, run_length(s, p, is_dec));
    if (c == '0' && p + 2 < s.size() && (s[p + 1] == 'x' || s[p + 1] == 'X')) {
        size_t n = run_length(s, p + 2, is_hex);
        if (n > 0) m.offer(P_HEX0X, n + 2);
    }
    size_t h = p + run_length(s, p, is_hex);
    if (h < s.size() && (s[h] == 'h' || s[h] == 'H')) m.offer(P_HEXH, h - p + 1);
    // A "/" that starts a comment is offered here too, but the comment is at least 2 characters
    // long and wins.
    if (c == '+' || c == '-' || c == '*' || c == '/') m.offer(P_OP, 1);
}

// The patterns that apply in every start state (or in all but the rest of
// a line): punctuation, a line marker's "#", comments, blanks, line ends.
void offer_layout(Match& m, const std::string& s, size_t p, int st) {
    const char c = s[p];
    if (st <= 4 && (c == ';' || c == '=')) m.offer(P_PUNCT, 1);
    if (st <= 4 && c == '#') m.offer(P_HASH, 1);
    // The line end is left out of the comment, so that P_NEWLINE still counts the line and resets
    // the state.
    if (c == '/' && p + 1 < s.size() && s[p + 1] == '/') m.offer(P_COMMENT, run_length(s, p, not_newline));
    if (st <= 4 && (c == ' ' || c == '\t')) m.offer(P_BLANK, 1);
    if (c == '\n') m.offer(P_NEWLINE, 1);
    // In state 5 the rest of an empty line would be the lone "\r"; the 2 characters matched here
    // beat it, so such a line yields no T_LINE.
    if (c == '\r' && p + 1 < s.size() && s[p + 1] == '\n') m.offer(P_NEWLINE, 2);
}

// The longest match at the reader's position in its start state.
Match longest_match(const LkrReader& r) {
    // The position must lie before the end of the text, as the patterns read the character there
    // without a check; next_token() sees to that.
    const std::string& s = r.text;
    const size_t p = r.pos;
    const int st = r.state;
    Match m;
    if (st <= 4) offer_keywords(m, s, p);
    if (st == 1 && is_id_start(s[p])) m.offer(P_ID, run_length(s, p, is_id_char));
    if (st == 3) offer_numbers(m, s, p);
    if (st == 2) {
        m.offer(P_PATH, run_length(s, p, is_path_char));
        m.offer(P_QPATH, match_quoted(s, p));
    }
    if (st == 4) {
        m.offer(P_MARKNUM, run_length(s, p, is_dec));
        m.offer(P_MARKFILE, match_quoted(s, p));
    }
    // Offered before the comment pattern, which has the same length when the rest begins with
    // "//", so that text is kept as part of the line.
    if (st == 5) m.offer(P_REST, run_length(s, p, not_newline));
    offer_layout(m, s, p, st);
    return m;
}

// Any other character: reported once per position and skipped (the rest
// of a line takes every character but its end, so it reports none).
void skip_unknown(LkrReader& r) {
    // The position moves on before anything else, so the scan makes progress whatever the
    // character is. The start state stays as it was.
    const char c = r.text[r.pos++];
    if (r.state == 5) return;
    // The lookahead is being scanned here, so the line of the last consumed token could be too
    // early for this message.
    r.msg_line = r.line;
    set_location(r);
    char shown[2] = {c, 0};
    alert_raise(1004 /* "lexical error on \"%s\"" */, shown);
}

// The text of an ERROR, INCLUDE or LKRPATH line, without the blanks around it.
Token rest_of_line(const char* b, size_t len, uint32_t at_line) {
    std::string line(b, len);
    // The set includes "\r" because the rest of a line ending in "\r\n" is matched up to the "\n"
    // only. A line of blanks gives an empty text, which is still a T_LINE.
    size_t first = line.find_first_not_of(" \t\r\n");
    size_t last = line.find_last_not_of(" \t\r\n");
    line = first == std::string::npos ? "" : line.substr(first, last - first + 1);
    return Token{T_LINE, cache_string(line.c_str()), 0, at_line};
}

Token interned(Tok tok, const char* b, size_t len, uint32_t at_line) {
    return Token{tok, cache_string(std::string(b, len).c_str()), 0, at_line};
}

// Consumes the match at the reader's position. True with `*out` set when it
// is a token; false for what the parser never sees (layout, comments, line
// markers), which may change the reader's line, file or state.
bool take_match(LkrReader& r, const Match& m, Token* out) {
    const char* b = r.text.data() + r.pos;
    const char c = *b;
    const uint32_t at_line = r.line;
    // `b` stays valid after this step, since the script's text is not changed during the scan.
    r.pos += m.len;
    switch (m.pat) {
    case P_KEYWORD:
        // The state changes when the keyword is scanned, that is, when it becomes the lookahead
        // and before the parser has accepted it.
        if (m.kw->next_state >= 0) r.state = m.kw->next_state;
        *out = Token{m.kw->tok, cache_string(m.kw->text), uint64_t(m.kw->bank), at_line};
        return true;
    case P_ID:
        // One identifier is taken for each keyword that asks for one; after it, as in "NAME=gpr
        // START=0", a keyword is expected again.
        r.state = 0;
        *out = interned(T_ID, b, m.len, at_line);
        return true;
    case P_DEC: *out = Token{T_NUMBER, nullptr, number_of(b, m.len, 10), at_line}; return true;
    case P_HEX0X: *out = Token{T_NUMBER, nullptr, number_of(b + 2, m.len - 2, 16), at_line}; return true;
    case P_HEXH: *out = Token{T_NUMBER, nullptr, number_of(b, m.len - 1, 16), at_line}; return true;
    case P_OP:
        *out = Token{c == '+' ? T_PLUS : c == '-' ? T_MINUS : c == '*' ? T_MUL : T_DIV, nullptr, 0, at_line};
        return true;
    case P_PATH: *out = interned(T_PATH, b, m.len, at_line); return true;
    case P_QPATH: *out = interned(T_PATH, b + 1, m.len - 2, at_line); return true;
    case P_MARKNUM: {
        // The next line gets this number.
        uint64_t n = number_of(b, m.len, 10);
        // The line end that closes the marker adds the 1 back: a marker with number 12 sets 11,
        // and the line after it counts as 12.
        r.line = uint32_t(n > 0 ? n - 1 : 0);
        return false;
    }
    case P_MARKFILE:
        r.file = cache_string(std::string(b + 1, m.len - 2).c_str());
        set_location(r);
        return false;
    case P_REST:
        r.state = 0;
        *out = rest_of_line(b, m.len, at_line);
        return true;
    case P_PUNCT: *out = Token{c == ';' ? T_SEMICOLON : T_EQ, nullptr, 0, at_line}; return true;
    case P_HASH: r.state = 4; return false;
    // The reset ties a value to the line of its keyword: a number, path or identifier on the next
    // line is not recognised. The keywords of one directive may be spread over lines. It also ends
    // a FILES list and a line marker.
    case P_NEWLINE:
        r.line++;
        r.state = 0;
        return false;
    case P_COMMENT: case P_BLANK: case P_NONE: return false;
    }
    return false;
}

Token next_token(LkrReader& r) {
    Token t;
    while (r.pos < r.text.size()) {
        Match m = longest_match(r);
        if (m.pat == P_NONE)
            skip_unknown(r);
        else if (take_match(r, m, &t))
            return t;
    }
    // The position stays at the end, so further calls give the end token again.
    return Token{};
}

// ---- parser ------------------------------------------------------------------------
void advance(LkrReader& r) {
    // Has to come before the next scan, which replaces the token whose line is wanted. At the
    // first call there is no such token, and the scanner's line is used.
    r.msg_line = r.look.line ? r.look.line : r.line;
    r.look = next_token(r);
}

bool syntax_error(LkrReader& r, const char* what = "syntax error") {
    // Moves the message from the last consumed token to the one that does not fit. At the end of
    // input there is no line to take, and the last consumed token's line stays.
    if (r.look.line) r.msg_line = r.look.line;
    if (!r.failed) lkr_error(r, what);
    // Only the first error of a parse is reported. The false result travels up through the callers
    // and ends the loop in lkr_read().
    r.failed = true;
    return false;
}

// On a mismatch nothing is consumed and `*out` is left alone, so callers use it only after a true
// result.
bool expect(LkrReader& r, Tok t, Token* out = nullptr) {
    if (r.look.tok != t) return syntax_error(r);
    if (out) *out = r.look;
    advance(r);
    return true;
}

// Only a plain number is accepted: the grammar has no sign and no parentheses.
bool primary(LkrReader& r, uint64_t* v) {
    Token t;
    if (!expect(r, T_NUMBER, &t)) return false;
    *v = t.value;
    return true;
}

// MUL and DIV bind tighter than PLUS and MINUS; all group from the left.
bool term(LkrReader& r, uint64_t* v) {
    if (!primary(r, v)) return false;
    while (r.look.tok == T_MUL || r.look.tok == T_DIV) {
        Tok op = r.look.tok;
        advance(r);
        uint64_t rhs;
        if (!primary(r, &rhs)) return false;
        if (op == T_MUL) {
            *v *= rhs;
        } else {
            // A division by zero ends the parse like a syntax error.
            if (rhs == 0) return syntax_error(r, "division by zero");
            *v /= rhs;
        }
    }
    return true;
}

// For 2+3*4, term() gives 2 and then 12, and the sum is 14; 10-4-3 gives 3. The arithmetic is
// unsigned, so a step below zero wraps and can come back: 4-6+8 gives 6.
bool expr(LkrReader& r, uint64_t* v) {
    if (!term(r, v)) return false;
    while (r.look.tok == T_PLUS || r.look.tok == T_MINUS) {
        Tok op = r.look.tok;
        advance(r);
        uint64_t rhs;
        if (!term(r, &rhs)) return false;
        *v = op == T_PLUS ? *v + rhs : *v - rhs;
    }
    return true;
}

// The warning does not skip the directive: paths, files and stack are still parsed and stored. For
// INCLUDE and LKRPATH the rest of the line is read and dropped.
void warn_unsupported(LkrReader& r, const char* what) {
    set_location(r);
    alert_typedf("W", "the %s directive is not supported", what);
}

bool region_directive(LkrReader& r) {
    // Must be read before advance(), which replaces the keyword's token and with it the region
    // type.
    int type = int(r.look.value);
    advance(r);
    Token name;
    uint64_t start = 0, end = 0, fill = 0;
    bool prot = false, filled = false;
    // The chain fixes the order NAME, START, END, and stops at the first part that does not fit.
    // PROTECTED and FILL may follow, in that order only.
    if (!expect(r, T_NAME) || !expect(r, T_EQ) || !expect(r, T_ID, &name) || !expect(r, T_START) ||
        !expect(r, T_EQ) || !expr(r, &start) || !expect(r, T_END) || !expect(r, T_EQ) || !expr(r, &end))
        return false;
    if (r.look.tok == T_PROTECTED) {
        prot = true;
        advance(r);
    }
    if (r.look.tok == T_FILL) {
        set_location(r);
        alert_typedf("W", "the FILL option is not supported");
        advance(r);
        if (!expect(r, T_EQ) || !expr(r, &fill)) return false;
        filled = true;
    }
    set_location(r);
    // The region is reported and left out, but the result is true because the syntax was right, so
    // the parse goes on with the next directive. Equal addresses are accepted.
    if (start > end) {
        alert_typedf("E", "memory region (%s) start address (0x%lX) > end address (0x%lX)", name.text,
                     (unsigned long)start, (unsigned long)end);
        return true;
    }
    // Only the fill is dropped here; the region itself is still added.
    if (type != MEMR_CODEPAGE && filled) {
        alert_typedf("W", "only CODEPAGE memory regions can be filled, FILL ignored");
        filled = false;
        fill = 0;
    }
    set_location(r);
    lkr_add_region(r.lc, type, name.text, start, end, prot, filled, fill);
    return true;
}

bool directive(LkrReader& r) {
    Token t = r.look;
    switch (t.tok) {
    case T_LIBPATH: {
        warn_unsupported(r, "LIBPATH");
        advance(r);
        Token p;
        if (!expect(r, T_PATH, &p)) return false;
        lkr_add_path(r.lc, p.text);
        // A ";" does not change the start state, so the path after it is still scanned as a path.
        while (r.look.tok == T_SEMICOLON) {
            advance(r);
            if (!expect(r, T_PATH, &p)) return false;
            lkr_add_path(r.lc, p.text);
        }
        return true;
    }
    case T_FILES: {
        warn_unsupported(r, "FILES");
        advance(r);
        Token p;
        if (!expect(r, T_PATH, &p)) return false;
        lkr_add_file(r.lc, p.text);
        while (r.look.tok == T_PATH) {
            lkr_add_file(r.lc, r.look.text);
            advance(r);
        }
        return true;
    }
    case T_BANK: return region_directive(r);
    case T_SECTION: {
        advance(r);
        Token name, region;
        if (!expect(r, T_NAME) || !expect(r, T_EQ) || !expect(r, T_ID, &name)) return false;
        // Read before advance() replaces the token; it decides in which of the two region tables
        // the name is looked up.
        bool rom = r.look.tok == T_ROM;
        if (r.look.tok != T_ROM && r.look.tok != T_RAM) return syntax_error(r);
        advance(r);
        if (!expect(r, T_EQ) || !expect(r, T_ID, &region)) return false;
        set_location(r);
        lkr_add_section(r.lc, name.text, region.text, rom);
        return true;
    }
    case T_STACK: {
        warn_unsupported(r, "STACK");
        advance(r);
        uint64_t size = 0;
        Token region;
        const char* region_name = nullptr;
        if (!expect(r, T_SIZE) || !expect(r, T_EQ) || !expr(r, &size)) return false;
        // The region is optional and must be RAM. A ROM keyword here is left to the next call of
        // directive(), which rejects it.
        if (r.look.tok == T_RAM) {
            advance(r);
            if (!expect(r, T_EQ) || !expect(r, T_ID, &region)) return false;
            region_name = region.text;
        }
        set_location(r);
        lkr_set_stack(r.lc, size, region_name);
        return true;
    }
    case T_ERROR: {
        advance(r);
        Token line;
        if (!expect(r, T_LINE, &line)) return false;
        set_location(r);
        alert_typedf("E", "linker script error message:\"%s\"", line.text);
        // The script's own error message does not stop the parse.
        return true;
    }
    case T_INCLUDE: case T_LKRPATH: {
        warn_unsupported(r, t.text);
        advance(r);
        return expect(r, T_LINE);
    }
    default: return syntax_error(r);
    }
}

Vector* copy_paths(const Vector* v) { return vec_copy(v); }
}  // namespace

const char* lkr_type_name(int type) {
    // Indexed directly by the MEMR_ value, so the names must stay in the order of those constants.
    static constexpr const char* kNames[] = {"DATABANK", "SHAREBANK", "ACCESSBANK", "CODEPAGE"};
    return (type >= 0 && type <= 3) ? kNames[type] : "";
}

// Searches both tables, RAM first. lkr_add_region() relies on this to keep a name from being a RAM
// and a ROM region at once.
MemRegion* lkr_find_region(const LinkerCommandFile* lc, const char* name) {
    if (!lc || !name) return nullptr;
    MemRegion* m = static_cast<MemRegion*>(hash_lookup(lc->ram_regions, name));
    return m ? m : static_cast<MemRegion*>(hash_lookup(lc->rom_regions, name));
}

void lkr_add_path(LinkerCommandFile* lc, const char* path) { vec_add(lc->cmds_paths, cache_string(path)); }

void lkr_add_file(LinkerCommandFile* lc, const char* path) {
    LkrFileEntry* f = static_cast<LkrFileEntry*>(checked_calloc(sizeof(LkrFileEntry)));
    f->path = cache_string(path);
    // The entry gets its own copy of the search paths known at this point; a LIBPATH that comes
    // later in the script does not affect it. lkr_free() destroys each copy.
    f->paths = copy_paths(lc->cmds_paths);
    vec_add(lc->cmds_files, f);
}

MemRegion* lkr_add_region(LinkerCommandFile* lc, int type, const char* name, uint64_t start_addr, uint64_t end_addr,
                          bool is_protected, bool isFilled, uint64_t fill) {
    name = cache_string(name);
    // A repeated name adds a range to the existing region. Two DATABANK lines named gpr, 0x20 to
    // 0x7F and 0xA0 to 0xEF, give one region with two ranges.
    MemRegion* m = lkr_find_region(lc, name);
    if (!m) {
        m = static_cast<MemRegion*>(checked_calloc(sizeof(MemRegion)));
        m->name = name;
        m->type = type;
        m->ranges = vec_new();
        hash_insert(type == MEMR_CODEPAGE ? lc->rom_regions : lc->ram_regions, name, m);
    } else if (m->type != type) {
        alert_typedf("E", "Redfined region \"%s\" from %s to %s", name, lkr_type_name(m->type), lkr_type_name(type));
        // The existing region is returned unchanged, without the new range, so a non-null result
        // does not mean that the range was added.
        return m;
    }
    MemRange* range = static_cast<MemRange*>(checked_calloc(sizeof(MemRange)));
    *range = MemRange{start_addr, end_addr, is_protected, isFilled, fill};
    vec_add(m->ranges, range);
    return m;
}

LkrSection* lkr_add_section(LinkerCommandFile* lc, const char* secName, const char* regionName, bool in_rom) {
    // The region must have been declared before the section, and with the matching kind: a
    // CODEPAGE region is not found for a RAM section.
    MemRegion* m = static_cast<MemRegion*>(hash_lookup(in_rom ? lc->rom_regions : lc->ram_regions, regionName));
    if (!m) {
        alert_typedf("E", "error in linker script: %s", cache_sprintf("No such region \"%s\"", regionName));
        return nullptr;
    }
    LkrSection* s = static_cast<LkrSection*>(checked_calloc(sizeof(LkrSection)));
    *s = LkrSection{cache_string(secName), m};
    vec_add(lc->sections, s);
    if (!m->sections) m->sections = vec_new();
    // The section is now in two vectors. It is freed through lc->sections alone; the region's
    // vector only refers to it.
    vec_add(m->sections, s);
    return s;
}

LkrStack* lkr_set_stack(LinkerCommandFile* lc, uint64_t size, const char* region_name) {
    // A second STACK is reported, but its values still replace the first ones in the same block. A
    // region name that is not found leaves the stack with its size and a null region.
    if (lc->stack)
        alert_typedf("E", "error in linker script: %s", "Redefined STACK");
    else
        lc->stack = static_cast<LkrStack*>(checked_calloc(sizeof(LkrStack)));
    MemRegion* region = nullptr;
    if (region_name) {
        region = static_cast<MemRegion*>(hash_lookup(lc->ram_regions, region_name));
        if (!region)
            alert_typedf("E", "error in linker script: %s", cache_sprintf("No such RAM region \"%s\"", region_name));
    }
    *lc->stack = LkrStack{size, region};
    return lc->stack;
}

LinkerCommandFile* lkr_read(FILE* in, const char* path) {
    LkrReader r;
    r.file = cache_string(path ? path : "");
    char buf[8192];
    // The whole script is read first because the scanner matches by index and looks ahead freely.
    // The stream stays open for the caller to close.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) r.text.append(buf, n);
    if (std::ferror(in)) {
        std::fprintf(stderr, "error reading linker script (%s)\n", r.file);
        driver_exit(2);
    }
    LinkerCommandFile* lc = static_cast<LinkerCommandFile*>(checked_calloc(sizeof(LinkerCommandFile)));
    lc->path = r.file;
    lc->ram_regions = hash_new(37, hash_string, hash_strcmp);
    lc->rom_regions = hash_new(13, hash_string, hash_strcmp);
    lc->sections = vec_new();
    lc->cmds_files = vec_new();
    lc->cmds_paths = vec_new();
    r.lc = lc;
    set_location(r);
    advance(r);
    // A syntax error ends the loop, and the model filled so far is still returned; the error shows
    // in the messages, not in the result.
    while (r.look.tok != T_EOF && directive(r)) {
    }
    // The location set so far refers to msg_line inside the local reader, so it must be cleared
    // before the function returns.
    alert_setLocation(static_cast<const char*>(nullptr), static_cast<const uint32_t*>(nullptr), nullptr, nullptr);
    return lc;
}

// A null path is treated like a file that cannot be opened. The caller owns the result and
// releases it with lkr_free().
LinkerCommandFile* lkr_open(const char* path) {
    FILE* in = path ? std::fopen(path, "r") : nullptr;
    if (!in) {
        alert_printf("Can't open linker script (%s)", path ? path : "");
        driver_exit(1);
    }
    LinkerCommandFile* lc = lkr_read(in, path);
    std::fclose(in);
    return lc;
}

namespace {
// Frees a region with its ranges and, if there is one, its section vector, but not the sections in
// it. The name is an interned string and is left alone.
int free_region(void*, const void*, void* value) {
    MemRegion* m = static_cast<MemRegion*>(value);
    for (uint32_t i = 0; i < vec_size(m->ranges); i++) std::free(vec_elementAt(m->ranges, i));
    vec_destroy(m->ranges);
    if (m->sections) vec_destroy(m->sections);
    std::free(m);
    return 0;
}
}  // namespace

void lkr_free(LinkerCommandFile* lc) {
    if (!lc) return;
    // The regions are freed while the tables can still be walked, and the tables go afterwards.
    // The sections still point to the freed regions, so nothing below may follow those pointers.
    hash_forEach(lc->ram_regions, nullptr, free_region);
    hash_forEach(lc->rom_regions, nullptr, free_region);
    hash_destroy(lc->ram_regions);
    hash_destroy(lc->rom_regions);
    for (uint32_t i = 0; i < vec_size(lc->sections); i++) std::free(vec_elementAt(lc->sections, i));
    for (uint32_t i = 0; i < vec_size(lc->cmds_files); i++) {
        LkrFileEntry* f = static_cast<LkrFileEntry*>(vec_elementAt(lc->cmds_files, i));
        vec_destroy(f->paths);
        std::free(f);
    }
    vec_destroy(lc->sections);
    vec_destroy(lc->cmds_files);
    // The elements are interned strings, so only the vector itself goes.
    vec_destroy(lc->cmds_paths);
    // Null when the script had no STACK, which free() accepts.
    std::free(lc->stack);
    std::free(lc);
}
