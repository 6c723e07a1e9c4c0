// Lexer: one line of preprocessed text at a time in a growing buffer;
// tokens with their values, preprocessor lines, assembler blocks, the -S
// source-line store and the source context of diagnostics.
#include "lex.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "alert.h"
#include "attrib.h"
#include "cmode.h"
#include "emit.h"
#include "expr.h"
#include "main.h"
#include "program.h"
#include "qualif.h"
#include "settings.h"
#include "strcache.h"
#include "sym.h"
#include "type.h"


namespace {

// One character may carry several bits: '7' has C_DIG, C_OCT and C_HEX, 'a' has C_HEX and C_LOW. A
// test masks for the bits that would make the character acceptable.
enum : uint8_t { C_DIG = 1, C_HEX = 2, C_OCT = 4, C_UP = 8, C_LOW = 16, C_BLANK = 32 };
constexpr uint8_t class_of(int c) {
    if (c >= '0' && c <= '7') return C_DIG | C_OCT | C_HEX;
    if (c == '8' || c == '9') return C_DIG | C_HEX;
    // The hex letters are tested before the full alphabet; the other way round 'a' would match
    // a..z first and lose C_HEX.
    if ((c >= 'a' && c <= 'f')) return C_HEX | C_LOW;
    if ((c >= 'A' && c <= 'F')) return C_HEX | C_UP;
    if (c >= 'a' && c <= 'z') return C_LOW;
    // '_' counts as an upper-case letter, so the identifier tests need no case of their own for
    // it.
    if ((c >= 'A' && c <= 'Z') || c == '_') return C_UP;
    // The newline is a blank too. A loop that must stay on its line therefore has to test for '\n'
    // itself before it asks is_blank.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\b') return C_BLANK;
    return 0;
}
// The classes of the codes 0..127 as a table; other bytes and the end of
// the file belong to none.
struct ClassTable {
    uint8_t c[128];
    constexpr ClassTable() : c() {
        for (int i = 0; i < 128; i++) c[i] = class_of(i);
    }
};
constexpr ClassTable classes;
// The range is tested before the table is indexed, so EOF, which is negative, can be passed in
// like a character.
inline uint8_t cclass(int c) { return c >= 0 && c < 128 ? classes.c[c] : 0; }
bool is_ident_start(int c) { return cclass(c) & (C_UP | C_LOW); }
bool is_ident_char(int c) { return cclass(c) & (C_DIG | C_UP | C_LOW); }
bool is_blank(int c) { return cclass(c) & C_BLANK; }

// A '/' anywhere decides before a backslash is looked for: "a\b/c.h" gives "c.h" and "dir\x.c"
// gives "x.c". The result points into the argument and lives no longer than it.
const char* base_name(const char* file) {
    const char* s = strrchr(file, '/');
    if (s) return s + 1;
    s = strrchr(file, '\\');
    return s ? s + 1 : file;
}

// Keeps the line in the buffer as a source-line record, once.
void keep_current_line(LexState& ls) {
    // Both read_line and flush_source_lines call this for the same line, and current_kept stops a
    // second record. Lines inside an assembler block are left out.
    if (ls.current_kept || !ls.set->source_lines || ls.in_asm_block || !ls.linestart) return;
    // Set before the text is examined, so a line rejected below as blank or as a directive counts
    // as dealt with.
    ls.current_kept = true;
    const char* p = ls.linestart;
    const char* end = ls.linestart + ls.line_len;
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\f' || *p == '\r')) p++;
    if (p >= end || *p == '\n' || *p == '#') return;
    // ls.line still belongs to this text here, because read_line calls this before it counts the
    // next line. The record starts at the first nonblank and keeps the newline if there is one.
    ls.source_lines.push_back({std::string(p, end), cache_string(base_name(ls.file)), ls.line, ls.file});
}

// A newline ends the scan, so on a blank line the result points at '\n', or at the end of the line
// when it has none. string_literal compares positions with it to see whether a '#' opens its line.
const char* first_nonblank(LexState& ls) {
    const char* p = ls.linestart;
    const char* end = ls.linestart + ls.line_len;
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\f' || *p == '\r')) p++;
    return p;
}

// The next line, and its first character (EOF at the end of the input).
[[gnu::noinline]] int getch_next_line(LexState& ls) {
    if (read_line(ls) < 0) return EOF;
    // read_line has already stepped over the first character, so it stands one before pos. The
    // cast keeps a byte such as 0xFF distinct from EOF.
    return (unsigned char)ls.pos[-1];
}

// Reading past the last character loads the next line into the same buffer, so a pointer into the
// old line must not be used after a call that may cross a line end.
inline int getch(LexState& ls) {
    if (!ls.pos || ls.pos >= ls.linestart + ls.line_len) return getch_next_line(ls);
    return (unsigned char)*ls.pos++;
}

// This steps the position back and does not store c, which serves just to recognise EOF. The
// character must come from the line now in the buffer; at the line's start nothing is moved.
void ungetch(LexState& ls, int c) {
    if (c == EOF) return;
    if (ls.pos && ls.pos > ls.linestart) ls.pos--;
}

// Blanks on the current line only.
int skip_line_blanks(LexState& ls) {
    int c;
    // The newline test has to come first because is_blank accepts '\n'. The character returned is
    // already taken, and a caller that does not want it gives it back with ungetch.
    do c = getch(ls);
    while (c != '\n' && c != EOF && is_blank(c));
    return c;
}

void skip_rest_of_line(LexState& ls) {
    // The line stays in the buffer and just the position moves to its end: the next getch loads a
    // new line, and keep_current_line can still record this one.
    if (ls.linestart) ls.pos = ls.linestart + ls.line_len;
}

std::string rest_of_line(LexState& ls) {
    // The copy starts at the current position, and both "\n" and "\r\n" endings are stripped, so
    // "foo\r\n" yields "foo".
    std::string s(ls.pos, ls.linestart + ls.line_len);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    skip_rest_of_line(ls);
    return s;
}

void take_file_name(LexState& ls, const std::string& name) {
    // An empty name in a marker means the main input again, while the two preprocessor
    // pseudo-files get an empty file name.
    if (name.empty())
        ls.file = ls.input_name;
    else if (name == "<built-in>" || name == "<command line>")
        ls.file = "";
    else
        ls.file = cache_string(name.c_str());
    // The diagnostics receive the file as a plain pointer but the line and position by address, so
    // a change of ls.file has to be announced again.
    set_report_location(ls);
    if (ls.xref) fprintf(ls.xref, "~%s\n", ls.file);
}

// The character after the backslash is passed in as c. The digit loops must read one character too
// far to find the end of a number, and they return it through back.
int escape_char(LexState& ls, int c, int (*next)(LexState&), void (*back)(LexState&, int)) {
    if (c >= '0' && c <= '9') {
        int v = c - '0';
        // Two more octal digits at most are taken: "\101" runs 1, 8, 65, and in "\1012" the 2
        // stays in the input.
        for (int i = 0; i < 2; i++) {
            int d = next(ls);
            if (d >= '0' && d <= '7')
                v = v * 8 + (d - '0');
            else {
                back(ls, d);
                break;
            }
        }
        // Three digits can exceed a byte: "\777" is 511 and is cut to 255.
        return v & 0xFF;
    }
    switch (c) {
    case 'a':
        return 7;
    case 'b':
        return 8;
    case 'f':
        return 12;
    case 'n':
        return 10;
    case 'r':
        return 13;
    case 't':
        return 9;
    case 'v':
        return 11;
    // Hexadecimal digits are taken as long as they come, and the low byte of the result counts:
    // "\x41" is 65 and "\x1234" gives 0x34. With no digit the value is 0.
    case 'x': {
        unsigned v = 0;
        for (;;) {
            int d = next(ls);
            if (!(cclass(d) & C_HEX)) {
                back(ls, d);
                break;
            }
            v = v * 16 + (unsigned)(isdigit(d) ? d - '0' : (tolower(d) - 'a' + 10));
        }
        return (int)(v & 0xFF);
    }
    // A backslash, a quote or another character with no special meaning stands for itself.
    default:
        return c & 0xFF;
    }
}

// A line marker: "#" number ["name" flags]; the '#' and blanks are taken.
void line_marker(LexState& ls, int c) {
    uint64_t n = 0;
    while (isdigit(c)) {
        // Once n has reached the 32-bit limit, further digits are read but not added, so n cannot
        // overflow its 64 bits; the clamp after the loop brings it back to 32 bits.
        if (n < 0xFFFFFFFFull) n = n * 10 + (unsigned)(c - '0');
        c = getch(ls);
    }
    if (n > 0xFFFFFFFFull) n = 0xFFFFFFFFull;
    while (c == ' ' || c == '\t') c = getch(ls);
    if (c == '"') {
        std::string name;
        for (c = getch(ls); c != '"' && c != '\n' && c != EOF; c = getch(ls)) {
            // A backslash makes the next character literal, so "a\\b" becomes a\b and an escaped
            // quote does not end the name.
            if (c == '\\') {
                int d = getch(ls);
                if (d == '\n' || d == EOF) break;
                name += (char)d;
            } else {
                name += (char)c;
            }
        }
        take_file_name(ls, name);
    }
    skip_rest_of_line(ls);
    // The marker numbers the line that follows it, and read_line adds one on loading that line:
    // marker 10 stores 9 here and the next line becomes 10.
    ls.line = (uint32_t)n - 1;
}

void asm_directive_block(LexState& ls) {
    skip_rest_of_line(ls);
    // Set before the first read, because read_line records the previous line and must see that
    // assembler text is not to be kept as source lines.
    ls.in_asm_block = true;
    for (;;) {
        if (read_line(ls) < 0) {
            ls.in_asm_block = false;
            alert_fatal(298 /* "end of file in #asm" */);
            return;
        }
        // read_line has consumed the first character. Stepping back lets rest_of_line below return
        // the whole line.
        ls.pos--;
        const char* p = ls.linestart;
        const char* end = ls.linestart + ls.line_len;
        while (p < end && is_blank((unsigned char)*p) && *p != '\n') p++;
        if ((size_t)(end - p) >= 7 && strncmp(p, "#endasm", 7) == 0) {
            skip_rest_of_line(ls);
            ls.in_asm_block = false;
            // With in_asm_block off again, the "#endasm" line would be considered for the
            // source-line store at the next read; marking it as kept prevents that.
            ls.current_kept = true;
            return;
        }
        std::string text = rest_of_line(ls);
        // Empty lines are dropped, and each of the others is passed on separately without its line
        // end.
        if (!text.empty()) emit_asm_lines(ls, text.c_str(), nullptr);
    }
}

// After '#': a marker, #asm, #pragma, or an illegal directive.
void preprocessor_line(LexState& ls) {
    int c = skip_line_blanks(ls);
    if (isdigit(c)) {
        line_marker(ls, c);
        return;
    }
    std::string word;
    while (is_ident_char(c)) {
        word += (char)c;
        c = getch(ls);
    }
    // The character that ended the word may be the newline. Giving it back keeps the position on
    // the directive's own line, where the branches below still have to work.
    ungetch(ls, c);
    if (word == "asm") {
        asm_directive_block(ls);
    } else if (word == "pragma") {
        c = skip_line_blanks(ls);
        ungetch(ls, c);
        std::string text = rest_of_line(ls);
        handle_pragma(ls, text.c_str());
    } else {
        alert_raise(224 /* "illegal \"#\" directive" */);
        skip_rest_of_line(ls);
    }
}

// code is what goes into ls.val.code with the token: the type or storage class that T_TYPE or
// T_SCLASS stands for, and 0 where the token says it all.
struct Keyword {
    std::string_view name;
    int token;
    uint32_t code;
};

// Each name here starts with two lower-case letters, and identifier relies on that to skip the
// search for other names. A keyword of another shape belongs in underscore_name or needs that
// filter changed.
constexpr Keyword c_keywords[] = {
    {"asm", T_ASM, 0},
    {"auto", T_SCLASS, SAUTO},
    {"break", T_BREAK, 0},
    {"case", T_CASE, 0},
    {"char", T_TYPE, 24},
    {"continue", T_CONTINUE, 0},
    {"default", T_DEFAULT, 0},
    {"do", T_DO, 0},
    {"double", T_TYPE, 28},
    {"else", T_ELSE, 0},
    {"enum", T_TYPE, 30},
    {"extern", T_SCLASS, SEXTERN},
    {"float", T_TYPE, 32},
    {"for", T_FOR, 0},
    {"goto", T_GOTO, 0},
    {"if", T_IF, 0},
    {"int", T_TYPE, 36},
    {"long", T_TYPE, 37},
    {"register", T_SCLASS, SREGISTER},
    {"return", T_RETURN, 0},
    {"short", T_TYPE, 40},
    {"signed", T_TYPE, 41},
    {"sizeof", OP_SIZEOF, 0},
    {"static", T_SCLASS, SSTATIC},
    {"struct", T_TYPE, 44},
    {"switch", T_SWITCH, 0},
    {"typedef", T_SCLASS, STYPEDEF},
    {"union", T_TYPE, 47},
    {"unsigned", T_TYPE, 48},
    {"void", T_TYPE, 49},
    {"while", T_WHILE, 0},
};

bool sfr_defined(LexState& ls) { return ls.quals->known.sfr != 0; }

// The table is in name order: each identifier is looked up by halving.
constexpr bool keywords_sorted() {
    // The comparison is strict, so a name entered twice stops the build as well as one out of
    // order.
    for (size_t i = 1; i < std::size(c_keywords); i++)
        if (c_keywords[i - 1].name >= c_keywords[i].name) return false;
    return true;
}
static_assert(keywords_sorted(), "c_keywords must stay in name order");

// Returns 0 for a name that is no keyword. ls.val.code is written just for the rows and words that
// have a code, so it means nothing after a 0.
int keyword_token(LexState& ls, const std::string& name) {
    std::string_view n(name);
    const Keyword* k =
        std::lower_bound(std::begin(c_keywords), std::end(c_keywords), n,
                         [](const Keyword& e, std::string_view v) { return e.name < v; });
    // The search gives the first row not below the name, which need not be equal: "dog" lands on
    // "double".
    if (k != std::end(c_keywords) && n == k->name) {
        ls.val.code = k->code;
        return k->token;
    }
    // This word depends on settings and so cannot be in the constant table. Strict mode turns it
    // off, whereas "__bit" in underscore_name remains.
    if (name == "bit" && ls.set->bit_keywords && !ls.set->strict) {
        ls.val.code = 51;
        return T_TYPE;
    }
    if (sfr_defined(ls)) {
        if (name == "sbit") return T_SBIT;
        if (name == "sfr") return T_SFR;
        if (name == "sfr16") return T_SFR16;
    }
    return 0;
}

// "(" string ")" after _Pragma or __section; false when one is missing.
bool paren_string(LexState& ls, std::string& out) {
    // This calls the tokeniser from inside the tokeniser, so ls.val and ls.ident are overwritten
    // by the tokens read here.
    int t = next_token(ls);
    if (t != T_LPAREN) {
        alert_raise(317 /* "\"(\" expected" */);
        // The unexpected token is left pending, so next_token delivers it after the error instead
        // of losing it.
        ls.pending = t;
        return false;
    }
    t = next_token(ls);
    if (t != T_STRING) {
        alert_raise(318 /* "string expected" */);
        ls.pending = t;
        return false;
    }
    // Copied before the next token is read, since another string token would overwrite
    // ls.val.bytes.
    out = ls.val.bytes;
    t = next_token(ls);
    if (t != T_RPAREN) {
        alert_raise(194 /* "\")\" expected" */);
        // A missing ")" is reported, but the string is complete by then, so the result is still
        // true and the caller uses it.
        ls.pending = t;
    }
    return true;
}

// Three kinds of result: a token, 0 when the name has no special meaning here, and -1 when the
// construct was consumed and yields no token. A 0 is returned before anything is read, so
// identifier can go on with the same name and slot.
int underscore_name(LexState& ls, const std::string& name) {
    if (name == "_Bool" && ls.set->bool_type) {
        ls.val.code = 60;
        return T_TYPE;
    }
    if (name == "__bit" && ls.set->bit_keywords) {
        ls.val.code = 51;
        return T_TYPE;
    }
    if (name == "__int24") {
        ls.val.code = 61;
        return T_TYPE;
    }
    if (name == "__uint24") {
        ls.val.code = 62;
        return T_TYPE;
    }
    if (name == "__at") return T_AT;
    if (ls.set->builtins) {
        if (name == "__builtin_ittype") return T_ITTYPE;
        if (name == "__builtin_unique_id") return T_UNIQUEID;
        if (name == "__builtin_enum_label") return T_ENUMLABEL;
    }
    if (name == "_Pragma") {
        std::string text;
        if (paren_string(ls, text)) handle_pragma(ls, text.c_str());
        return -1;  // tokenising continues
    }
    if (name == "__attribute__") {
        parse_attribute_list(ls);
        return T_ATTRIB;
    }
    if (name == "__interrupt") {
        // The look ahead uses its own pointer and leaves ls.pos alone. Without a "(" on the same
        // line nothing has been consumed, and the name goes on to the qualifier and symbol lookup.
        const char* p = ls.pos;
        while (p < ls.linestart + ls.line_len && (*p == ' ' || *p == '\t')) p++;
        if (p < ls.linestart + ls.line_len && *p == '(') {
            parse_attribute(ls, name);
            return T_ATTRIB;
        }
        return 0;
    }
    if (name == "__section") {
        std::string sname;
        if (paren_string(ls, sname)) {
            bool ok = !sname.empty() && is_ident_start((unsigned char)sname[0]);
            for (char ch : sname)
                if (!is_ident_char((unsigned char)ch)) ok = false;
            // A bad name, such as "1data" or an empty one, is reported, yet the section is still
            // set and made so that parsing can continue.
            if (!ok) alert_raise(1432 /* "\"%s\" is not a valid section name" */, sname.c_str());
            ls.section = cache_string(sname.c_str());
            find_or_make_section(ls, sname);
        }
        return T_SECTION;
    }
    if (name == "__config" && ls.set->legacy_config) return T_CONFIG;
    if (name == "_asm") return T_ASMBLOCK;
    if (name == "_endasm") return T_ENDASM;
    if (name == "__extension__") return T_EXTENSION;
    if (name == "__asm" && cmode_is(CMODE_IAR)) return T_ASM;
    return 0;
}

int identifier(LexState& ls, int) {
    // A name never spans lines: it is scanned in the line buffer, where its
    // first character was just read.
    const char* start = ls.pos - 1;
    const char* end = ls.linestart + ls.line_len;
    const char* p = ls.pos;
    while (p < end && is_ident_char((unsigned char)*p)) p++;
    ls.pos = p;
    size_t n = (size_t)(p - start);
    // Names that agree in their first ident_max characters become one name, since just that part
    // is stored and looked up.
    bool cut = n > ls.ident_max;
    ls.ident.assign(start, cut ? ls.ident_max : n);
    // The warning is given while the shortened name has no symbol yet, so later uses of a known
    // name do not repeat it.
    if (cut && !find_symbol(ls, ls.ident.c_str()))
        alert_raise(1390 /* "identifier specifies insignificant characters beyond maximum identifier length" */);
    // inside an attribute list every name is an attribute's
    if (attribute_list_open(ls)) return T_ATTRIB;
    // The name's slot keeps what the name is as a keyword and which
    // qualifier row it selects (both fixed while the qualifier table is),
    // so that a name met again costs one lookup.
    NameSlot& slot = sym_name_slot(ls, ls.ident, sym_name_hash(ls.ident));
    // A slot filled under an older qualifier table is worked out again; the generation number
    // tells the two apart.
    if (slot.qual_gen != ls.quals->generation) {
        // A cheap filter before the table search: it passes "int" and "sbit" but not "x1", "Foo"
        // or "_Bool".
        bool maybe_keyword =
            ls.ident.size() >= 2 && islower((unsigned char)ls.ident[0]) && islower((unsigned char)ls.ident[1]);
        slot.keyword = maybe_keyword ? keyword_token(ls, ls.ident) : 0;
        // Stored even when the name is no keyword, where it may be a leftover value; it is read
        // back just when slot.keyword is nonzero.
        slot.keyword_code = ls.val.code;
        slot.qual_row = qualifier_row(ls, ls.ident.c_str());
        slot.qual_gen = ls.quals->generation;
    }
    if (slot.keyword) {
        ls.val.code = slot.keyword_code;
        return slot.keyword;
    }
    if (ls.ident[0] == '_') {
        // Not cached in the slot, because some of these names read the text after them and act on
        // it each time they occur.
        int t = underscore_name(ls, ls.ident);
        // The -1 of a handled _Pragma passes here too, and next_token knows it by its sign.
        if (t) return t;
    }
    if (uint64_t q = qualifier_row_mask(ls, slot.qual_row, ls.ident.c_str())) {
        ls.val.lexqual = q;
        return T_QUAL;
    }
    Symbol* s = lookup_symbol_in(ls, slot);
    // The use is noted at the line of the name itself, which still holds because an identifier
    // does not cross a line.
    sym_note_position(s, ls.file, ls.line);
    ls.val.lexid = s;
    return T_IDENT;
}

// The largest unsigned value follows from the signed one: 32767 * 2 + 1 is 65535.
uint64_t umax_of(uint32_t code) { return (uint64_t)type_largest(code) * 2 + 1; }

// Picks the first type that holds the value among those the spelling allows. Adding 1 to a signed
// type code gives its unsigned partner, and token_text relies on that same low bit.
void type_integer(LexState& ls, uint64_t v, bool decimal, bool u, int l) {
    bool ll = ls.set->long_long;
    uint32_t t;
    if (l == 2 && !ll) {
        alert_raise(1516 /* "compiler does not support 64-bit integers on the target architecture" */);
        // After the report the constant is treated as if it had a single "l", so parsing continues
        // with a type the target has.
        l = 1;
    }
    if (!u && l == 0) {
        // An unsuffixed decimal constant does not try unsigned int. With a 16-bit int and a 32-bit
        // long, 40000 becomes long, while the same value written 0x9C40 becomes unsigned int in
        // the branch below.
        if (decimal) {
            if (v <= (uint64_t)type_largest(TINT))
                t = TINT;
            else if (v <= (uint64_t)type_largest(TLONG))
                t = TLONG;
            else
                t = ll ? TLLONG : TLONG + 1;
        } else {
            if (v <= (uint64_t)type_largest(TINT))
                t = TINT;
            else if (v <= umax_of(TINT))
                t = TINT + 1;
            else if (v <= (uint64_t)type_largest(TLONG))
                t = TLONG;
            else if (v <= umax_of(TLONG))
                t = TLONG + 1;
            else if (ll)
                t = v <= (uint64_t)INT64_MAX ? TLLONG : TLLONG + 1;
            else
                t = TLONG + 1;
        }
    } else if (u && l == 0) {
        if (v <= umax_of(TINT))
            t = TINT + 1;
        else if (ll && v > umax_of(TLONG))
            t = TLLONG + 1;
        else
            t = TLONG + 1;
    } else if (!u && l == 1) {
        // A plain "l" suffix allows unsigned long as well when the value is too large for long,
        // whatever the base.
        t = v <= (uint64_t)type_largest(TLONG) ? TLONG : TLONG + 1;
    } else if (u && l == 1) {
        t = TLONG + 1;
    } else if (!u) {
        t = TLLONG;
    } else {
        t = TLLONG + 1;
    }
    // Just the type is chosen here; the 64-bit value is stored unchanged.
    ls.val.itype = t;
    ls.val.ival = v;
}

// c is the first character, already taken: a digit, or a '.' that next_token saw was followed by a
// digit. In the second case text starts out empty.
int number(LexState& ls, int c) {
    std::string text;
    while (isdigit(c)) {
        text += (char)c;
        c = getch(ls);
    }
    int base = 10;
    if (c == 'f' || c == 'F') {
        if (!text.empty()) {
            alert_raiseOnce(1499 /* "only decimal floating-point constants can be suffixed \"f\" or \"F\"" */);
            // The suffix is dropped and the constant goes on as an integer: "12f" is reported and
            // reads as 12.
            c = getch(ls);
        }
    }
    // The hexadecimal case has to precede the exponent case below, so that the 'e' of 0x1e is
    // taken as a digit and the value is 30.
    if (text == "0" && (c == 'x' || c == 'X')) {
        base = 16;
        // The leading "0" belongs to the prefix; clearing it leaves just the digits and lets the
        // empty test find a bare "0x".
        text.clear();
        for (c = getch(ls); cclass(c) & C_HEX; c = getch(ls)) text += (char)c;
        if (text.empty()) alert_raise(221 /* "hexadecimal digit expected" */);
    } else if (text == "0" && (c == 'b' || c == 'B')) {
        base = 2;
        text.clear();
        for (c = getch(ls); c == '0' || c == '1'; c = getch(ls)) text += (char)c;
        if (text.empty()) alert_raise(222 /* "binary digit expected" */);
    } else if (c == '.' || c == 'e' || c == 'E') {
        if (c == '.') {
            text += '.';
            for (c = getch(ls); isdigit(c); c = getch(ls)) text += (char)c;
        }
        if (c == 'e' || c == 'E') {
            text += (char)c;
            c = getch(ls);
            if (c == '+' || c == '-') {
                text += (char)c;
                c = getch(ls);
            }
            if (!isdigit(c)) alert_raise(220 /* "exponent expected" */);
            for (; isdigit(c); c = getch(ls)) text += (char)c;
        }
        ls.val.itype = TDOUBLE;
        if (c == 'f' || c == 'F') {
            // The floating type depends on the suffix alone: "f" gives TFLOAT, and with "l" or no
            // suffix it stays TDOUBLE.
            ls.val.itype = TFLOAT;
            c = getch(ls);
        } else if (c == 'l' || c == 'L') {
            c = getch(ls);
        }
        ungetch(ls, c);
        // The constant is passed on as text, not as a computed value, and gets a digit in front of
        // its point: ".5" becomes "0.5".
        if (text[0] == '.') text = "0" + text;
        ls.val.ftext = cache_string(text.c_str());
        return T_FCONST;
    } else if (text.size() > 1 && text[0] == '0') {
        // A lone "0" stays decimal, because octal needs a digit after the zero.
        base = 8;
    }
    uint64_t v = 0;
    for (char d : text) {
        int dv = isdigit((unsigned char)d) ? d - '0' : tolower((unsigned char)d) - 'a' + 10;
        // The digits were collected without regard to the octal base, so 8 and 9 are caught here:
        // "018" is reported at the 8 and keeps the value 1 reached so far.
        if (dv >= base) {
            alert_raise(223 /* "digit out of range" */);
            break;
        }
        v = v * (uint64_t)base + (uint64_t)dv;
    }
    bool u = false;
    int l = 0;
    if (c == 'u' || c == 'U') {
        u = true;
        c = getch(ls);
    }
    if (c == 'l' || c == 'L') {
        int first = c;
        l = 1;
        c = getch(ls);
        // Both letters must have the same case: "ll" and "LL" mean long long, while in "lL" the
        // second letter is left in the input.
        if (c == first) {
            l = 2;
            c = getch(ls);
        }
    }
    // The unsigned suffix may stand on either side of the length suffix, as in 10ul and 10lu, but
    // is taken once.
    if (!u && (c == 'u' || c == 'U')) {
        u = true;
        c = getch(ls);
    }
    ungetch(ls, c);
    type_integer(ls, v, base == 10, u, l);
    return T_ICONST;
}

int char_constant(LexState& ls) {
    int c = getch(ls);
    if (c == '\'') {
        alert_raise(225 /* "missing character in character constant" */);
        ls.val.ival = 0;
        ls.val.itype = TINT;
        return T_ICONST;
    }
    if (c == '\n' || c == EOF) {
        alert_raise(311 /* "closing quote expected" */);
        // The newline is given back so that the tokeniser meets the line end normally, and a zero
        // constant lets the parser go on.
        ungetch(ls, c);
        ls.val.ival = 0;
        ls.val.itype = TINT;
        return T_ICONST;
    }
    int v = c;
    if (c == '\\') v = escape_char(ls, getch(ls), getch, ungetch);
    c = getch(ls);
    if (c == '\n' || c == EOF) {
        alert_raise(311 /* "closing quote expected" */);
        ungetch(ls, c);
    } else if (c != '\'') {
        // The first character stays the value, so 'ab' reads as 'a'. The skip also stops at a ';'
        // or the line end, so a forgotten quote cannot swallow the following lines.
        alert_raise(226 /* "char const too long" */);
        while (c != '\'' && c != '\n' && c != ';' && c != EOF) c = getch(ls);
    }
    if (ls.set->unsigned_char) {
        ls.val.ival = (uint64_t)(v & 0xFF);
        ls.val.itype = TINT + 1;
    } else {
        // The byte is sign-extended through int8_t to 64 bits: '\xFF' is -1 here, and 255 of type
        // unsigned int when plain char is unsigned.
        ls.val.ival = (uint64_t)(int64_t)(int8_t)(v & 0xFF);
        ls.val.itype = TINT;
    }
    return T_ICONST;
}

// Starts after the opening quote and appends to out without clearing it, which is how
// string_literal joins adjacent pieces.
void string_body(LexState& ls, std::string& out) {
    for (;;) {
        int c = getch(ls);
        if (c == '"') return;
        if (c == '\n' || c == EOF) {
            alert_raise(311 /* "closing quote expected" */);
            ungetch(ls, c);
            return;
        }
        // This byte is the first of a two-byte character. The second is copied as it stands, since
        // it may equal a backslash or a quote and must not start an escape or end the string.
        if (ls.multibyte && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF))) {
            out += (char)c;
            int d = getch(ls);
            if (d == '\n' || d == EOF) {
                ungetch(ls, d);
                // The newline was given back, so the next round meets it and reports the missing
                // quote.
                continue;
            }
            out += (char)d;
            continue;
        }
        if (c == '\\') {
            int d = getch(ls);
            // A backslash at the line end continues the literal on the next line and adds nothing
            // to it; the test after '\r' does the same for "\r\n" endings.
            if (d == '\n') continue;
            if (d == '\r') {
                int e = getch(ls);
                if (e == '\n') continue;
                ungetch(ls, e);
            }
            if (d == EOF) return;
            c = escape_char(ls, d, getch, ungetch);
            // An escape may produce a zero byte, so the length of the literal has to come from the
            // string object and not from a terminator.
            out += (char)c;
            continue;
        }
        if (c >= 127 && !ls.multibyte) alert_raiseOnce(228 /* "illegal character (0x%X)" */, c);
        out += (char)c;
    }
}

// Adjacent literals are joined into one token. The search for a following piece can read further
// lines, so ls.line may be past the literal on return, while ls.token_line keeps the line where it
// began.
int string_literal(LexState& ls) {
    ls.val.bytes.clear();
    string_body(ls, ls.val.bytes);
    bool warned = false;
    for (;;) {
        bool crossed = false;
        int c;
        for (;;) {
            c = getch(ls);
            if (c == '\n') {
                crossed = true;
                continue;
            }
            if (is_blank(c)) continue;
            // The preprocessor may put a line marker between two pieces. It counts as one when the
            // '#' comes first on a line reached after the literal; the marker is then applied and
            // the search goes on.
            if (c == '#' && crossed && ls.pos - 1 == first_nonblank(ls)) {
                int d = skip_line_blanks(ls);
                if (isdigit(d)) {
                    line_marker(ls, d);
                    continue;
                }
                // not a marker: leave the line to the tokeniser
                ls.pos = first_nonblank(ls);
                // The position is put back just behind the '#', as if it had been read a moment
                // ago, so that the ungetch below returns to it.
                c = '#';
                ls.pos++;
            }
            break;
        }
        if (c != '"') {
            ungetch(ls, c);
            return T_STRING;
        }
        // One report covers the whole literal, however many lines its pieces are spread over.
        if (crossed && !warned) {
            alert_raise(336 /* "string concatenation across lines" */);
            warned = true;
        }
        string_body(ls, ls.val.bytes);
    }
}

struct Op {
    const char* text;
    int token;
};
// Longest spellings first.
constexpr Op operators[] = {
    {"...", T_ELLIPSIS}, {"<<=", OP_ASSHL}, {">>=", OP_ASSHR}, {"->", T_ARROW},  {"++", OP_PREINC}, {"--", OP_PREDEC},
    {"<<", OP_SHL},      {">>", OP_SHR},    {"<=", OP_LE},     {">=", OP_GE},    {"==", OP_EQ},     {"!=", OP_NE},
    {"&&", OP_LAND},     {"||", OP_LOR},    {"+=", OP_ASADD},  {"-=", OP_ASSUB}, {"*=", OP_ASMUL},  {"/=", OP_ASDIV},
    {"%=", OP_ASMOD},    {"&=", OP_ASAND},  {"^=", OP_ASXOR},  {"|=", OP_ASOR},  {";", T_SEMI},     {"}", T_RBRACE},
    {"{", T_LBRACE},     {"(", T_LPAREN},   {")", T_RPAREN},   {"[", T_LBRACK},  {"]", T_RBRACK},   {".", T_DOT},
    {"!", OP_NOT},       {"~", OP_COMPL},   {"*", OP_MUL},     {"&", OP_AND},    {"-", OP_SUB},     {"+", OP_ADD},
    {"/", OP_DIV},       {"%", OP_MOD},     {"<", OP_LT},      {">", OP_GT},     {"^", OP_XOR},     {"|", OP_OR},
    {"?", OP_QUEST},     {":", OP_COLON},   {"=", OP_ASSIGN},  {",", OP_COMMA},  {"@", T_AT},
};
// Row numbers and offsets are stored in uint8_t by OperatorIndex, so the table must stay below 256
// rows.
constexpr size_t OPERATOR_ROWS = sizeof operators / sizeof operators[0];

constexpr size_t text_length(const char* s) {
    size_t n = 0;
    while (s[n]) n++;
    return n;
}

// For each first character, the rows that begin with it in table order
// (so still longest first), with their lengths: a token is matched against
// its few candidates only.
struct OperatorIndex {
    uint8_t start[129] = {};              // rows of character c: order[start[c]] .. order[start[c + 1]]
    uint8_t order[OPERATOR_ROWS] = {};    // row numbers grouped by first character
    uint8_t length[OPERATOR_ROWS] = {};   // length of each row's spelling
    constexpr OperatorIndex() {
        size_t k = 0;
        for (int c = 0; c < 128; c++) {
            // The groups are laid one behind the other, so the start of one group is the end of
            // the one before. For '<' the group reads "<<=", "<<", "<=", "<".
            start[c] = (uint8_t)k;
            for (size_t i = 0; i < OPERATOR_ROWS; i++)
                if (operators[i].text[0] == c) order[k++] = (uint8_t)i;
        }
        // Closes the last group, so that start[c + 1] can be read for character 127 as well.
        start[128] = (uint8_t)k;
        for (size_t i = 0; i < OPERATOR_ROWS; i++) length[i] = (uint8_t)text_length(operators[i].text);
    }
};
constexpr OperatorIndex operator_index;

// Compound assignment of a one- or two-character operator: blanks (not a
// newline) may stand before the "=".
int compound_of(int token) {
    switch (token) {
    case OP_MUL:
        return OP_ASMUL;
    case OP_DIV:
        return OP_ASDIV;
    case OP_MOD:
        return OP_ASMOD;
    case OP_ADD:
        return OP_ASADD;
    case OP_SUB:
        return OP_ASSUB;
    case OP_AND:
        return OP_ASAND;
    case OP_XOR:
        return OP_ASXOR;
    case OP_OR:
        return OP_ASOR;
    case OP_SHL:
        return OP_ASSHL;
    case OP_SHR:
        return OP_ASSHR;
    // 0 means that the operator does not combine with a later "=". That covers the comparisons,
    // the logical operators and the forms that are assignments already.
    default:
        return 0;
    }
}

// Matches in the line buffer from the character just read, and returns 0 with the position
// unchanged when no spelling fits.
int operator_token(LexState& ls, int c) {
    const char* start = ls.pos - 1;
    const char* end = ls.linestart + ls.line_len;
    unsigned first = (unsigned char)*start;
    // The index has entries for the codes 0..127, so other bytes must be turned away before it is
    // used.
    if (first >= 128) return 0;
    for (unsigned k = operator_index.start[first]; k < operator_index.start[first + 1]; k++) {
        const Op& op = operators[operator_index.order[k]];
        size_t n = operator_index.length[operator_index.order[k]];
        // the first character matched already; spellings are at most three long
        bool match = (size_t)(end - start) >= n && (n < 2 || start[1] == op.text[1]) && (n < 3 || start[2] == op.text[2]);
        if (match) {
            ls.pos = start + n;
            int t = op.token;
            if (int comp = compound_of(t)) {
                const char* p = ls.pos;
                while (p < end && (*p == ' ' || *p == '\t' || *p == '\f' || *p == '\r')) p++;
                // "a + = b" gives OP_ASADD, but an "==" after the blanks is left alone: it is an
                // operator of its own, and half of it must not be taken.
                if (p < end && *p == '=' && !(p + 1 < end && p[1] == '=')) {
                    ls.pos = p + 1;
                    t = comp;
                }
            }
            // "..." was tried first, so a second dot here means exactly two. They are reported and
            // then treated as the ellipsis.
            if (t == T_DOT && ls.pos < end && *ls.pos == '.') {
                ls.pos++;
                alert_raise(227 /* "\".\" expected after \"..\"" */);
                t = T_ELLIPSIS;
            }
            if (t == T_AT && cmode_is(CMODE_PLX))
                alert_raise(2036 /* "use of @ is not compliant with PLX, use __at() instead" */);
            return t;
        }
    }
    (void)c;
    return 0;
}

}  // namespace

void lex_reset(LexState& ls) {
    // This buffer was allocated by getline and belongs to the state, so it is freed before the
    // assignment below forgets the pointer.
    free(ls.read_buf);
    const LexBindings run = ls;  // the bindings belong to the run, not to the lexer
    ls = LexState{};
    // The fresh state would lose its links to the rest of the run; the base part saved above is
    // put back over it.
    static_cast<LexBindings&>(ls) = run;
}

void lex_init(LexState& ls, FILE* input, const char* input_name, unsigned ident_len) {
    lex_reset(ls);
    ls.in = input;
    ls.input_name = cache_string(input_name ? input_name : "(stdin)");
    ls.file = ls.input_name;
    // read_line enlarges the buffer by doubling, so its size must start above zero.
    ls.buf.assign(10240, 0);
    ls.linestart = ls.buf.data();
    ls.ident_max = ident_len;
    // No line has been read yet, so the first read_line must not record the empty buffer.
    ls.current_kept = true;
}

int read_line(LexState& ls) {
    // Must come first: the old text is about to be overwritten, and ls.line still carries its
    // number.
    keep_current_line(ls);
    if (ls.at_eof || !ls.in) {
        ls.at_eof = true;
        return -1;
    }
    // getline finds the line's end in the stream's buffer; the line buffer
    // then grows to twice its size while the line does not fit
    ssize_t got = getline(&ls.read_buf, &ls.read_cap, ls.in);
    size_t n = got > 0 ? (size_t)got : 0;
    // a read that fails is no end of the file
    if ((n == 0 || ls.read_buf[n - 1] != '\n') && ferror(ls.in))
        alert_fatal(414 /* "read error on \"%s\"" */, ls.input_name);
    while (n + 2 > ls.buf.size()) ls.buf.resize(ls.buf.size() * 2);
    if (n) memcpy(ls.buf.data(), ls.read_buf, n);
    ls.buf[n] = 0;
    // Growing the buffer may have moved it, so the start is taken again; pointers into the
    // previous line are no longer valid.
    ls.linestart = ls.buf.data();
    ls.line_len = n;
    if (n == 0) {
        ls.at_eof = true;
        // With a length of zero and the position at the start, each later getch comes back here
        // and gets the end again. The line number is not advanced.
        ls.pos = ls.linestart;
        return -1;
    }
    ls.line++;
    ls.current_kept = false;
    if (ls.set->listing) print_source_context(ls, ls.linestart, ls.file);
    // The first character counts as read, since it is the return value; a caller that wants the
    // whole line steps back by one.
    ls.pos = ls.linestart + 1;
    return (unsigned char)ls.linestart[0];
}

// Looks at the text, not at pushed-back tokens, and may load new lines while passing over blanks.
// The character found stays unread.
int peek_char(LexState& ls) {
    for (;;) {
        int c = getch(ls);
        if (c == EOF) return EOF;
        if (!is_blank(c)) {
            ungetch(ls, c);
            return c;
        }
    }
}

// Two tokens can wait, and the later one comes out first: after pushing A and then B, next_token
// returns B, then A. Only the codes are kept; their value is whatever ls.val holds when they are
// read again.
void lex_push_back(LexState& ls, int token) {
    if (ls.pending)
        ls.pending_before = token;
    else
        ls.pending = token;
}

int next_token(LexState& ls) {
    if (ls.pending_before) {
        int t = ls.pending_before;
        ls.pending_before = 0;
        // The name may have been looked up before the parser entered member or tag mode. It is
        // looked up again so that the symbol fits the mode in force now.
        if (t == T_IDENT && (ls.syms->member_mode || ls.syms->tag_mode) && ls.val.lexid)
            ls.val.lexid = relookup_symbol(ls, ls.val.lexid->sy_name);
        return t;
    }
    if (ls.pending) {
        int t = ls.pending;
        ls.pending = 0;
        if (t == T_IDENT && (ls.syms->member_mode || ls.syms->tag_mode) && ls.val.lexid)
            ls.val.lexid = relookup_symbol(ls, ls.val.lexid->sy_name);
        return t;
    }
    for (;;) {
        // the blanks of the current line are passed over in its buffer
        if (ls.pos) {
            const char* end = ls.linestart + ls.line_len;
            while (ls.pos < end && is_blank((unsigned char)*ls.pos)) ls.pos++;
        }
        int c = getch(ls);
        if (c == EOF) {
            ls.token_file = ls.file;
            ls.token_line = ls.line;
            return T_EOF;
        }
        if (is_blank(c)) continue;
        // Noted before the token is scanned, since a string or an attribute list can move the
        // reader to later lines.
        ls.token_file = ls.file;
        ls.token_line = ls.line;
        if (is_ident_start(c)) {
            int t = identifier(ls, c);
            if (t >= 0) return t;
            // A malformed _Pragma leaves the offending token pending; it has to be delivered
            // before more text is scanned.
            if (ls.pending) return next_token(ls);
            continue;
        }
        // A dot followed by a digit must be caught ahead of the operators, where ".5" would start
        // with T_DOT.
        if (isdigit(c) || (c == '.' && ls.pos < ls.linestart + ls.line_len && isdigit((unsigned char)*ls.pos)))
            return number(ls, c);
        if (c == '\'') return char_constant(ls);
        if (c == '"') return string_literal(ls);
        if (c == '#') {
            preprocessor_line(ls);
            continue;
        }
        if (int t = operator_token(ls, c)) return t;
        // The character is already consumed, so after the report the loop goes on with the next
        // one and cannot get stuck.
        alert_raise(228 /* "illegal character (0x%X)" */, c);
    }
}

void flush_source_lines(LexState& ls, FILE* stream) {
    if (!ls.set->source_lines) return;
    // The line being parsed is still only in the buffer; recording it now lets it come out with
    // this flush.
    keep_current_line(ls);
    size_t kept = 0;
    for (size_t i = 0; i < ls.source_lines.size(); i++) {
        SourceLine& s = ls.source_lines[i];
        // a line number means something only within its own file: a line
        // of a file the input has left was read before this point
        if (s.path == ls.file && s.line > ls.line) {
            // Lines that stay are moved to the front in their old order. kept does not run ahead
            // of i, so no unread record is overwritten.
            ls.source_lines[kept++] = std::move(s);
            continue;
        }
        std::string text = s.text;
        bool cut = text.size() > 250;
        if (cut) text.resize(250);
        fprintf(stream, "[; ;%s: %u: %s", s.file, s.line, text.c_str());
        // A stored line normally ends with its own newline. One is added when the cut removed it
        // or when the last line of the input had none.
        if (cut || text.empty() || text.back() != '\n') fputc('\n', stream);
    }
    ls.source_lines.resize(kept);
}

void print_source_context(LexState& ls, const char* line, const char* file) {
    if (!line) return;
    std::string f = file ? file : "";
    // Several messages about one line show its text once; the file is compared too, since equal
    // line numbers occur in different files.
    if (ls.ctx_shown_any && ls.ctx_shown_file == f && ls.ctx_shown_line == ls.line) return;
    ls.ctx_shown_any = true;
    ls.ctx_shown_file = f;
    ls.ctx_shown_line = ls.line;
    int level = ls.set->msg_level;
    if (!ls.set->listing) {
        // The heading with file and function is printed again just when one of them has changed
        // since the last heading.
        if (!ls.ctx_header_done || ls.ctx_last_file != f || ls.ctx_last_function != ls.function) {
            ls.ctx_header_done = true;
            ls.ctx_last_file = f;
            ls.ctx_last_function = ls.function;
            if (level >= 2) fputc('F', stderr);
            fprintf(stderr, "%s:", f.c_str());
            if (ls.function) fprintf(stderr, " %s()", ls.function);
            fputc('\n', stderr);
        }
    }
    std::string text = line;
    if (text.empty() || text.back() != '\n') text += '\n';
    if (level <= 0)
        fprintf(stderr, "%6u:\t%s", ls.line, text.c_str());
    else if (level == 1)
        fprintf(stderr, "%u:%s", ls.line, text.c_str());
    else
        fprintf(stderr, "L%u:%s", ls.line, text.c_str());
}

void expect_token(LexState& ls, int token, const char* text) {
    int t = next_token(ls);
    if (t == token) return;
    alert_raise(312 /* "\"%s\" expected" */, text);
    // The token read instead is handed over, so that it can itself be the point where parsing
    // resumes.
    skip_to_recovery_point(ls, t);
}

void skip_to_recovery_point(LexState& ls, int token) {
    int t = token;
    for (;;) {
        // The run has to end here, because next_token would keep returning T_EOF and the loop has
        // no other way out.
        if (t == T_EOF) alert_fatal(300 /* "unexpected end of file" */);
        if (t == T_SEMI || t == T_RBRACE || t == T_TYPE) {
            // The stopping token is not swallowed: the parser sees the ";", "}" or type name next
            // and can resume there.
            ls.pending = t;
            return;
        }
        t = next_token(ls);
    }
}

void skip_to_semicolon(LexState& ls) {
    int t;
    do t = next_token(ls);
    while (t != T_SEMI && t != T_EOF);
    // Unlike skip_to_recovery_point this does not stop the run at the end of the input; the caller
    // finds T_EOF pending and deals with it.
    ls.pending = t == T_SEMI ? T_SEMI : T_EOF;
}

// The text comes from ls.val, so it is right just for the token read last. Tokens without a case
// here give an empty string.
const char* token_text(LexState& ls, int token) {
    switch (token) {
    case T_QUAL:
        if (const QualRow* r = qualifier_by_mask(ls, ls.val.lexqual)) return r->name;
        return "qualifier";
    case T_DEFAULT:
        return "default";
    case T_LPAREN:
        return "(";
    case T_RPAREN:
        return ")";
    case T_IDENT:
        return ls.val.lexid ? ls.val.lexid->sy_name : "";
    case T_ICONST:
        // Unsigned type codes are odd, so the low bit selects how the value is printed.
        if (ls.val.itype & 1) return cache_sprintf("%llu", (unsigned long long)ls.val.ival);
        return cache_sprintf("%lld", (long long)ls.val.ival);
    default:
        return "";
    }
}

uint32_t smallest_int_type(int64_t value) {
    // The rows must stay in order of rising size, because the first one that fits is returned.
    static constexpr uint32_t rows[] = {TCHAR, TSHORT, TINT, TSHLONG, TLONG};
    for (uint32_t code : rows) {
        int64_t largest = type_largest(code);
        if (value < 0) {
            // magnitude of the most negative value is one above the largest
            if (value >= -largest) return code;
        } else if (value / 2 <= largest) {
            // Halving the value tests it against the unsigned range without overflow. If the
            // largest char is 127, 255 / 2 is 127 and gives unsigned char, while 256 / 2 is 128
            // and moves on to the next row.
            return code + 1;
        }
    }
    return value < 0 ? TLLONG : TLLONG + 1;
}

void lex_asm_block(LexState& ls) {
    // Keeps the assembler lines out of the source-line store while getch loads them.
    ls.in_asm_block = true;
    std::string line;
    for (;;) {
        int c = getch(ls);
        if (c == EOF) {
            if (!line.empty()) alert_raise(1368 /* "assembler message: %s" */, line.c_str());
            ls.in_asm_block = false;
            return;
        }
        if (c == '\n') {
            // The text collected so far is passed on without its newline, and empty lines are
            // dropped.
            if (!line.empty()) emit_asm_lines(ls, line.c_str(), nullptr);
            line.clear();
            continue;
        }
        // "_endasm" after a blank, tab, newline (or at the start of the
        // line) and not followed by an identifier character ends the block.
        if (c == '_' && (line.empty() || line.back() == ' ' || line.back() == '\t')) {
            const char* p = ls.pos - 1;
            const char* end = ls.linestart + ls.line_len;
            if ((size_t)(end - p) >= 7 && strncmp(p, "_endasm", 7) == 0 &&
                !(p + 7 < end && is_ident_char((unsigned char)p[7]))) {
                // Reading resumes right behind the word, so the rest of that line is tokenised as
                // C again.
                ls.pos = p + 7;
                // Assembler text that stood before "_endasm" on the same line is still written.
                if (!line.empty()) emit_asm_lines(ls, line.c_str(), nullptr);
                ls.in_asm_block = false;
                return;
            }
        }
        line += (char)c;
    }
}

// Line, buffer start and position are passed by address, so messages follow the reader without
// further calls; the file is not, which is why take_file_name calls this after each change.
void set_report_location(LexState& ls) { alert_setLocation(ls.file, &ls.line, &ls.linestart, &ls.pos); }
