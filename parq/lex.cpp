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

LexState lex;

namespace {

enum : uint8_t { C_DIG = 1, C_HEX = 2, C_OCT = 4, C_UP = 8, C_LOW = 16, C_BLANK = 32 };
constexpr uint8_t class_of(int c) {
    if (c >= '0' && c <= '7') return C_DIG | C_OCT | C_HEX;
    if (c == '8' || c == '9') return C_DIG | C_HEX;
    if ((c >= 'a' && c <= 'f')) return C_HEX | C_LOW;
    if ((c >= 'A' && c <= 'F')) return C_HEX | C_UP;
    if (c >= 'a' && c <= 'z') return C_LOW;
    if ((c >= 'A' && c <= 'Z') || c == '_') return C_UP;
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
inline uint8_t cclass(int c) { return c >= 0 && c < 128 ? classes.c[c] : 0; }
bool is_ident_start(int c) { return cclass(c) & (C_UP | C_LOW); }
bool is_ident_char(int c) { return cclass(c) & (C_DIG | C_UP | C_LOW); }
bool is_blank(int c) { return cclass(c) & C_BLANK; }

const char* base_name(const char* file) {
    const char* s = strrchr(file, '/');
    if (s) return s + 1;
    s = strrchr(file, '\\');
    return s ? s + 1 : file;
}

// Keeps the line in the buffer as a source-line record, once.
void keep_current_line() {
    if (lex.current_kept || !lex.set->source_lines || lex.in_asm_block || !lex.linestart) return;
    lex.current_kept = true;
    const char* p = lex.linestart;
    const char* end = lex.linestart + lex.line_len;
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\f' || *p == '\r')) p++;
    if (p >= end || *p == '\n' || *p == '#') return;
    lex.source_lines.push_back({std::string(p, end), cache_string(base_name(lex.file)), lex.line, lex.file});
}

const char* first_nonblank() {
    const char* p = lex.linestart;
    const char* end = lex.linestart + lex.line_len;
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\f' || *p == '\r')) p++;
    return p;
}

// The next line, and its first character (EOF at the end of the input).
[[gnu::noinline]] int getch_next_line() {
    if (read_line() < 0) return EOF;
    return (unsigned char)lex.pos[-1];
}

inline int getch() {
    if (!lex.pos || lex.pos >= lex.linestart + lex.line_len) return getch_next_line();
    return (unsigned char)*lex.pos++;
}

void ungetch(int c) {
    if (c == EOF) return;
    if (lex.pos && lex.pos > lex.linestart) lex.pos--;
}

// Blanks on the current line only.
int skip_line_blanks() {
    int c;
    do c = getch();
    while (c != '\n' && c != EOF && is_blank(c));
    return c;
}

void skip_rest_of_line() {
    if (lex.linestart) lex.pos = lex.linestart + lex.line_len;
}

std::string rest_of_line() {
    std::string s(lex.pos, lex.linestart + lex.line_len);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    skip_rest_of_line();
    return s;
}

void take_file_name(const std::string& name) {
    if (name.empty())
        lex.file = lex.input_name;
    else if (name == "<built-in>" || name == "<command line>")
        lex.file = "";
    else
        lex.file = cache_string(name.c_str());
    set_report_location();
    if (lex.xref) fprintf(lex.xref, "~%s\n", lex.file);
}

int escape_char(int c, int (*next)(), void (*back)(int)) {
    if (c >= '0' && c <= '9') {
        int v = c - '0';
        for (int i = 0; i < 2; i++) {
            int d = next();
            if (d >= '0' && d <= '7')
                v = v * 8 + (d - '0');
            else {
                back(d);
                break;
            }
        }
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
    case 'x': {
        unsigned v = 0;
        for (;;) {
            int d = next();
            if (!(cclass(d) & C_HEX)) {
                back(d);
                break;
            }
            v = v * 16 + (unsigned)(isdigit(d) ? d - '0' : (tolower(d) - 'a' + 10));
        }
        return (int)(v & 0xFF);
    }
    default:
        return c & 0xFF;
    }
}

// A line marker: "#" number ["name" flags]; the '#' and blanks are taken.
void line_marker(int c) {
    uint64_t n = 0;
    while (isdigit(c)) {
        if (n < 0xFFFFFFFFull) n = n * 10 + (unsigned)(c - '0');
        c = getch();
    }
    if (n > 0xFFFFFFFFull) n = 0xFFFFFFFFull;
    while (c == ' ' || c == '\t') c = getch();
    if (c == '"') {
        std::string name;
        for (c = getch(); c != '"' && c != '\n' && c != EOF; c = getch()) {
            if (c == '\\') {
                int d = getch();
                if (d == '\n' || d == EOF) break;
                name += (char)d;
            } else {
                name += (char)c;
            }
        }
        take_file_name(name);
    }
    skip_rest_of_line();
    lex.line = (uint32_t)n - 1;
}

void asm_directive_block() {
    skip_rest_of_line();
    lex.in_asm_block = true;
    for (;;) {
        if (read_line() < 0) {
            lex.in_asm_block = false;
            alert_fatal(298 /* "end of file in #asm" */);
            return;
        }
        lex.pos--;
        const char* p = lex.linestart;
        const char* end = lex.linestart + lex.line_len;
        while (p < end && is_blank((unsigned char)*p) && *p != '\n') p++;
        if ((size_t)(end - p) >= 7 && strncmp(p, "#endasm", 7) == 0) {
            skip_rest_of_line();
            lex.in_asm_block = false;
            lex.current_kept = true;
            return;
        }
        std::string text = rest_of_line();
        if (!text.empty()) emit_asm_lines(lex, text.c_str(), nullptr);
    }
}

// After '#': a marker, #asm, #pragma, or an illegal directive.
void preprocessor_line() {
    int c = skip_line_blanks();
    if (isdigit(c)) {
        line_marker(c);
        return;
    }
    std::string word;
    while (is_ident_char(c)) {
        word += (char)c;
        c = getch();
    }
    ungetch(c);
    if (word == "asm") {
        asm_directive_block();
    } else if (word == "pragma") {
        c = skip_line_blanks();
        ungetch(c);
        std::string text = rest_of_line();
        handle_pragma(lex, text.c_str());
    } else {
        alert_raise(224 /* "illegal \"#\" directive" */);
        skip_rest_of_line();
    }
}

struct Keyword {
    std::string_view name;
    int token;
    uint32_t code;
};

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

bool sfr_defined() { return lex.quals->known.sfr != 0; }

// The table is in name order: each identifier is looked up by halving.
constexpr bool keywords_sorted() {
    for (size_t i = 1; i < std::size(c_keywords); i++)
        if (c_keywords[i - 1].name >= c_keywords[i].name) return false;
    return true;
}
static_assert(keywords_sorted(), "c_keywords must stay in name order");

int keyword_token(const std::string& name) {
    std::string_view n(name);
    const Keyword* k =
        std::lower_bound(std::begin(c_keywords), std::end(c_keywords), n,
                         [](const Keyword& e, std::string_view v) { return e.name < v; });
    if (k != std::end(c_keywords) && n == k->name) {
        lex.val.code = k->code;
        return k->token;
    }
    if (name == "bit" && lex.set->bit_keywords && !lex.set->strict) {
        lex.val.code = 51;
        return T_TYPE;
    }
    if (sfr_defined()) {
        if (name == "sbit") return T_SBIT;
        if (name == "sfr") return T_SFR;
        if (name == "sfr16") return T_SFR16;
    }
    return 0;
}

// "(" string ")" after _Pragma or __section; false when one is missing.
bool paren_string(std::string& out) {
    int t = next_token();
    if (t != T_LPAREN) {
        alert_raise(317 /* "\"(\" expected" */);
        lex.pending = t;
        return false;
    }
    t = next_token();
    if (t != T_STRING) {
        alert_raise(318 /* "string expected" */);
        lex.pending = t;
        return false;
    }
    out = lex.val.bytes;
    t = next_token();
    if (t != T_RPAREN) {
        alert_raise(194 /* "\")\" expected" */);
        lex.pending = t;
    }
    return true;
}

int underscore_name(const std::string& name) {
    if (name == "_Bool" && lex.set->bool_type) {
        lex.val.code = 60;
        return T_TYPE;
    }
    if (name == "__bit" && lex.set->bit_keywords) {
        lex.val.code = 51;
        return T_TYPE;
    }
    if (name == "__int24") {
        lex.val.code = 61;
        return T_TYPE;
    }
    if (name == "__uint24") {
        lex.val.code = 62;
        return T_TYPE;
    }
    if (name == "__at") return T_AT;
    if (lex.set->builtins) {
        if (name == "__builtin_ittype") return T_ITTYPE;
        if (name == "__builtin_unique_id") return T_UNIQUEID;
        if (name == "__builtin_enum_label") return T_ENUMLABEL;
    }
    if (name == "_Pragma") {
        std::string text;
        if (paren_string(text)) handle_pragma(lex, text.c_str());
        return -1;  // tokenising continues
    }
    if (name == "__attribute__") {
        parse_attribute_list(lex);
        return T_ATTRIB;
    }
    if (name == "__interrupt") {
        const char* p = lex.pos;
        while (p < lex.linestart + lex.line_len && (*p == ' ' || *p == '\t')) p++;
        if (p < lex.linestart + lex.line_len && *p == '(') {
            parse_attribute(lex, name);
            return T_ATTRIB;
        }
        return 0;
    }
    if (name == "__section") {
        std::string sname;
        if (paren_string(sname)) {
            bool ok = !sname.empty() && is_ident_start((unsigned char)sname[0]);
            for (char ch : sname)
                if (!is_ident_char((unsigned char)ch)) ok = false;
            if (!ok) alert_raise(1432 /* "\"%s\" is not a valid section name" */, sname.c_str());
            lex.section = cache_string(sname.c_str());
            find_or_make_section(sname);
        }
        return T_SECTION;
    }
    if (name == "__config" && lex.set->legacy_config) return T_CONFIG;
    if (name == "_asm") return T_ASMBLOCK;
    if (name == "_endasm") return T_ENDASM;
    if (name == "__extension__") return T_EXTENSION;
    if (name == "__asm" && cmode_is(CMODE_IAR)) return T_ASM;
    return 0;
}

int identifier(int) {
    // A name never spans lines: it is scanned in the line buffer, where its
    // first character was just read.
    const char* start = lex.pos - 1;
    const char* end = lex.linestart + lex.line_len;
    const char* p = lex.pos;
    while (p < end && is_ident_char((unsigned char)*p)) p++;
    lex.pos = p;
    size_t n = (size_t)(p - start);
    bool cut = n > lex.ident_max;
    lex.ident.assign(start, cut ? lex.ident_max : n);
    if (cut && !find_symbol(lex, lex.ident.c_str()))
        alert_raise(1390 /* "identifier specifies insignificant characters beyond maximum identifier length" */);
    // inside an attribute list every name is an attribute's
    if (attribute_list_open()) return T_ATTRIB;
    // The name's slot keeps what the name is as a keyword and which
    // qualifier row it selects (both fixed while the qualifier table is),
    // so that a name met again costs one lookup.
    NameSlot& slot = sym_name_slot(lex, lex.ident, sym_name_hash(lex.ident));
    if (slot.qual_gen != lex.quals->generation) {
        bool maybe_keyword =
            lex.ident.size() >= 2 && islower((unsigned char)lex.ident[0]) && islower((unsigned char)lex.ident[1]);
        slot.keyword = maybe_keyword ? keyword_token(lex.ident) : 0;
        slot.keyword_code = lex.val.code;
        slot.qual_row = qualifier_row(lex, lex.ident.c_str());
        slot.qual_gen = lex.quals->generation;
    }
    if (slot.keyword) {
        lex.val.code = slot.keyword_code;
        return slot.keyword;
    }
    if (lex.ident[0] == '_') {
        int t = underscore_name(lex.ident);
        if (t) return t;
    }
    if (uint64_t q = qualifier_row_mask(lex, slot.qual_row, lex.ident.c_str())) {
        lex.val.lexqual = q;
        return T_QUAL;
    }
    Symbol* s = lookup_symbol_in(lex, slot);
    sym_note_position(s, lex.file, lex.line);
    lex.val.lexid = s;
    return T_IDENT;
}

uint64_t umax_of(uint32_t code) { return (uint64_t)type_largest(code) * 2 + 1; }

void type_integer(uint64_t v, bool decimal, bool u, int l) {
    bool ll = lex.set->long_long;
    uint32_t t;
    if (l == 2 && !ll) {
        alert_raise(1516 /* "compiler does not support 64-bit integers on the target architecture" */);
        l = 1;
    }
    if (!u && l == 0) {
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
        t = v <= (uint64_t)type_largest(TLONG) ? TLONG : TLONG + 1;
    } else if (u && l == 1) {
        t = TLONG + 1;
    } else if (!u) {
        t = TLLONG;
    } else {
        t = TLLONG + 1;
    }
    lex.val.itype = t;
    lex.val.ival = v;
}

int number(int c) {
    std::string text;
    while (isdigit(c)) {
        text += (char)c;
        c = getch();
    }
    int base = 10;
    if (c == 'f' || c == 'F') {
        if (!text.empty()) {
            alert_raiseOnce(1499 /* "only decimal floating-point constants can be suffixed \"f\" or \"F\"" */);
            c = getch();
        }
    }
    if (text == "0" && (c == 'x' || c == 'X')) {
        base = 16;
        text.clear();
        for (c = getch(); cclass(c) & C_HEX; c = getch()) text += (char)c;
        if (text.empty()) alert_raise(221 /* "hexadecimal digit expected" */);
    } else if (text == "0" && (c == 'b' || c == 'B')) {
        base = 2;
        text.clear();
        for (c = getch(); c == '0' || c == '1'; c = getch()) text += (char)c;
        if (text.empty()) alert_raise(222 /* "binary digit expected" */);
    } else if (c == '.' || c == 'e' || c == 'E') {
        if (c == '.') {
            text += '.';
            for (c = getch(); isdigit(c); c = getch()) text += (char)c;
        }
        if (c == 'e' || c == 'E') {
            text += (char)c;
            c = getch();
            if (c == '+' || c == '-') {
                text += (char)c;
                c = getch();
            }
            if (!isdigit(c)) alert_raise(220 /* "exponent expected" */);
            for (; isdigit(c); c = getch()) text += (char)c;
        }
        lex.val.itype = TDOUBLE;
        if (c == 'f' || c == 'F') {
            lex.val.itype = TFLOAT;
            c = getch();
        } else if (c == 'l' || c == 'L') {
            c = getch();
        }
        ungetch(c);
        if (text[0] == '.') text = "0" + text;
        lex.val.ftext = cache_string(text.c_str());
        return T_FCONST;
    } else if (text.size() > 1 && text[0] == '0') {
        base = 8;
    }
    uint64_t v = 0;
    for (char d : text) {
        int dv = isdigit((unsigned char)d) ? d - '0' : tolower((unsigned char)d) - 'a' + 10;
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
        c = getch();
    }
    if (c == 'l' || c == 'L') {
        int first = c;
        l = 1;
        c = getch();
        if (c == first) {
            l = 2;
            c = getch();
        }
    }
    if (!u && (c == 'u' || c == 'U')) {
        u = true;
        c = getch();
    }
    ungetch(c);
    type_integer(v, base == 10, u, l);
    return T_ICONST;
}

int char_constant() {
    int c = getch();
    if (c == '\'') {
        alert_raise(225 /* "missing character in character constant" */);
        lex.val.ival = 0;
        lex.val.itype = TINT;
        return T_ICONST;
    }
    if (c == '\n' || c == EOF) {
        alert_raise(311 /* "closing quote expected" */);
        ungetch(c);
        lex.val.ival = 0;
        lex.val.itype = TINT;
        return T_ICONST;
    }
    int v = c;
    if (c == '\\') v = escape_char(getch(), getch, ungetch);
    c = getch();
    if (c == '\n' || c == EOF) {
        alert_raise(311 /* "closing quote expected" */);
        ungetch(c);
    } else if (c != '\'') {
        alert_raise(226 /* "char const too long" */);
        while (c != '\'' && c != '\n' && c != ';' && c != EOF) c = getch();
    }
    if (lex.set->unsigned_char) {
        lex.val.ival = (uint64_t)(v & 0xFF);
        lex.val.itype = TINT + 1;
    } else {
        lex.val.ival = (uint64_t)(int64_t)(int8_t)(v & 0xFF);
        lex.val.itype = TINT;
    }
    return T_ICONST;
}

void string_body(std::string& out) {
    for (;;) {
        int c = getch();
        if (c == '"') return;
        if (c == '\n' || c == EOF) {
            alert_raise(311 /* "closing quote expected" */);
            ungetch(c);
            return;
        }
        if (lex.multibyte && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF))) {
            out += (char)c;
            int d = getch();
            if (d == '\n' || d == EOF) {
                ungetch(d);
                continue;
            }
            out += (char)d;
            continue;
        }
        if (c == '\\') {
            int d = getch();
            if (d == '\n') continue;
            if (d == '\r') {
                int e = getch();
                if (e == '\n') continue;
                ungetch(e);
            }
            if (d == EOF) return;
            c = escape_char(d, getch, ungetch);
            out += (char)c;
            continue;
        }
        if (c >= 127 && !lex.multibyte) alert_raiseOnce(228 /* "illegal character (0x%X)" */, c);
        out += (char)c;
    }
}

int string_literal() {
    lex.val.bytes.clear();
    string_body(lex.val.bytes);
    bool warned = false;
    for (;;) {
        bool crossed = false;
        int c;
        for (;;) {
            c = getch();
            if (c == '\n') {
                crossed = true;
                continue;
            }
            if (is_blank(c)) continue;
            if (c == '#' && crossed && lex.pos - 1 == first_nonblank()) {
                int d = skip_line_blanks();
                if (isdigit(d)) {
                    line_marker(d);
                    continue;
                }
                // not a marker: leave the line to the tokeniser
                lex.pos = first_nonblank();
                c = '#';
                lex.pos++;
            }
            break;
        }
        if (c != '"') {
            ungetch(c);
            return T_STRING;
        }
        if (crossed && !warned) {
            alert_raise(336 /* "string concatenation across lines" */);
            warned = true;
        }
        string_body(lex.val.bytes);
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
            start[c] = (uint8_t)k;
            for (size_t i = 0; i < OPERATOR_ROWS; i++)
                if (operators[i].text[0] == c) order[k++] = (uint8_t)i;
        }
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
    default:
        return 0;
    }
}

int operator_token(int c) {
    const char* start = lex.pos - 1;
    const char* end = lex.linestart + lex.line_len;
    unsigned first = (unsigned char)*start;
    if (first >= 128) return 0;
    for (unsigned k = operator_index.start[first]; k < operator_index.start[first + 1]; k++) {
        const Op& op = operators[operator_index.order[k]];
        size_t n = operator_index.length[operator_index.order[k]];
        // the first character matched already; spellings are at most three long
        bool match = (size_t)(end - start) >= n && (n < 2 || start[1] == op.text[1]) && (n < 3 || start[2] == op.text[2]);
        if (match) {
            lex.pos = start + n;
            int t = op.token;
            if (int comp = compound_of(t)) {
                const char* p = lex.pos;
                while (p < end && (*p == ' ' || *p == '\t' || *p == '\f' || *p == '\r')) p++;
                if (p < end && *p == '=' && !(p + 1 < end && p[1] == '=')) {
                    lex.pos = p + 1;
                    t = comp;
                }
            }
            if (t == T_DOT && lex.pos < end && *lex.pos == '.') {
                lex.pos++;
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

void lex_reset() {
    free(lex.read_buf);
    ParqSettings* set = lex.set;
    QualState* quals = lex.quals;
    EmitState* writer = lex.writer;
    SymState* syms = lex.syms;
    lex = LexState{};
    lex.syms = syms;
    lex.set = set;
    lex.quals = quals;
    lex.writer = writer;
}

void lex_init(FILE* input, const char* input_name, unsigned ident_len) {
    lex_reset();
    lex.in = input;
    lex.input_name = cache_string(input_name ? input_name : "(stdin)");
    lex.file = lex.input_name;
    lex.buf.assign(10240, 0);
    lex.linestart = lex.buf.data();
    lex.ident_max = ident_len;
    lex.current_kept = true;
}

int read_line() {
    keep_current_line();
    if (lex.at_eof || !lex.in) {
        lex.at_eof = true;
        return -1;
    }
    // getline finds the line's end in the stream's buffer; the line buffer
    // then grows to twice its size while the line does not fit
    ssize_t got = getline(&lex.read_buf, &lex.read_cap, lex.in);
    size_t n = got > 0 ? (size_t)got : 0;
    // a read that fails is no end of the file
    if ((n == 0 || lex.read_buf[n - 1] != '\n') && ferror(lex.in))
        alert_fatal(414 /* "read error on \"%s\"" */, lex.input_name);
    while (n + 2 > lex.buf.size()) lex.buf.resize(lex.buf.size() * 2);
    if (n) memcpy(lex.buf.data(), lex.read_buf, n);
    lex.buf[n] = 0;
    lex.linestart = lex.buf.data();
    lex.line_len = n;
    if (n == 0) {
        lex.at_eof = true;
        lex.pos = lex.linestart;
        return -1;
    }
    lex.line++;
    lex.current_kept = false;
    if (lex.set->listing) print_source_context(lex.linestart, lex.file);
    lex.pos = lex.linestart + 1;
    return (unsigned char)lex.linestart[0];
}

int peek_char() {
    for (;;) {
        int c = getch();
        if (c == EOF) return EOF;
        if (!is_blank(c)) {
            ungetch(c);
            return c;
        }
    }
}

void lex_push_back(int token) {
    if (lex.pending)
        lex.pending_before = token;
    else
        lex.pending = token;
}

int next_token() {
    if (lex.pending_before) {
        int t = lex.pending_before;
        lex.pending_before = 0;
        if (t == T_IDENT && (lex.syms->member_mode || lex.syms->tag_mode) && lex.val.lexid)
            lex.val.lexid = relookup_symbol(lex, lex.val.lexid->sy_name);
        return t;
    }
    if (lex.pending) {
        int t = lex.pending;
        lex.pending = 0;
        if (t == T_IDENT && (lex.syms->member_mode || lex.syms->tag_mode) && lex.val.lexid)
            lex.val.lexid = relookup_symbol(lex, lex.val.lexid->sy_name);
        return t;
    }
    for (;;) {
        // the blanks of the current line are passed over in its buffer
        if (lex.pos) {
            const char* end = lex.linestart + lex.line_len;
            while (lex.pos < end && is_blank((unsigned char)*lex.pos)) lex.pos++;
        }
        int c = getch();
        if (c == EOF) {
            lex.token_file = lex.file;
            lex.token_line = lex.line;
            return T_EOF;
        }
        if (is_blank(c)) continue;
        lex.token_file = lex.file;
        lex.token_line = lex.line;
        if (is_ident_start(c)) {
            int t = identifier(c);
            if (t >= 0) return t;
            if (lex.pending) return next_token();
            continue;
        }
        if (isdigit(c) || (c == '.' && lex.pos < lex.linestart + lex.line_len && isdigit((unsigned char)*lex.pos)))
            return number(c);
        if (c == '\'') return char_constant();
        if (c == '"') return string_literal();
        if (c == '#') {
            preprocessor_line();
            continue;
        }
        if (int t = operator_token(c)) return t;
        alert_raise(228 /* "illegal character (0x%X)" */, c);
    }
}

void flush_source_lines(FILE* stream) {
    if (!lex.set->source_lines) return;
    keep_current_line();
    size_t kept = 0;
    for (size_t i = 0; i < lex.source_lines.size(); i++) {
        SourceLine& s = lex.source_lines[i];
        // a line number means something only within its own file: a line
        // of a file the input has left was read before this point
        if (s.path == lex.file && s.line > lex.line) {
            lex.source_lines[kept++] = std::move(s);
            continue;
        }
        std::string text = s.text;
        bool cut = text.size() > 250;
        if (cut) text.resize(250);
        fprintf(stream, "[; ;%s: %u: %s", s.file, s.line, text.c_str());
        if (cut || text.empty() || text.back() != '\n') fputc('\n', stream);
    }
    lex.source_lines.resize(kept);
}

void print_source_context(const char* line, const char* file) {
    if (!line) return;
    std::string f = file ? file : "";
    if (lex.ctx_shown_any && lex.ctx_shown_file == f && lex.ctx_shown_line == lex.line) return;
    lex.ctx_shown_any = true;
    lex.ctx_shown_file = f;
    lex.ctx_shown_line = lex.line;
    int level = lex.set->msg_level;
    if (!lex.set->listing) {
        if (!lex.ctx_header_done || lex.ctx_last_file != f || lex.ctx_last_function != lex.function) {
            lex.ctx_header_done = true;
            lex.ctx_last_file = f;
            lex.ctx_last_function = lex.function;
            if (level >= 2) fputc('F', stderr);
            fprintf(stderr, "%s:", f.c_str());
            if (lex.function) fprintf(stderr, " %s()", lex.function);
            fputc('\n', stderr);
        }
    }
    std::string text = line;
    if (text.empty() || text.back() != '\n') text += '\n';
    if (level <= 0)
        fprintf(stderr, "%6u:\t%s", lex.line, text.c_str());
    else if (level == 1)
        fprintf(stderr, "%u:%s", lex.line, text.c_str());
    else
        fprintf(stderr, "L%u:%s", lex.line, text.c_str());
}

void expect_token(int token, const char* text) {
    int t = next_token();
    if (t == token) return;
    alert_raise(312 /* "\"%s\" expected" */, text);
    skip_to_recovery_point(t);
}

void skip_to_recovery_point(int token) {
    int t = token;
    for (;;) {
        if (t == T_EOF) alert_fatal(300 /* "unexpected end of file" */);
        if (t == T_SEMI || t == T_RBRACE || t == T_TYPE) {
            lex.pending = t;
            return;
        }
        t = next_token();
    }
}

void skip_to_semicolon() {
    int t;
    do t = next_token();
    while (t != T_SEMI && t != T_EOF);
    lex.pending = t == T_SEMI ? T_SEMI : T_EOF;
}

const char* token_text(int token) {
    switch (token) {
    case T_QUAL:
        if (const QualRow* r = qualifier_by_mask(lex, lex.val.lexqual)) return r->name;
        return "qualifier";
    case T_DEFAULT:
        return "default";
    case T_LPAREN:
        return "(";
    case T_RPAREN:
        return ")";
    case T_IDENT:
        return lex.val.lexid ? lex.val.lexid->sy_name : "";
    case T_ICONST:
        if (lex.val.itype & 1) return cache_sprintf("%llu", (unsigned long long)lex.val.ival);
        return cache_sprintf("%lld", (long long)lex.val.ival);
    default:
        return "";
    }
}

uint32_t smallest_int_type(int64_t value) {
    static constexpr uint32_t rows[] = {TCHAR, TSHORT, TINT, TSHLONG, TLONG};
    for (uint32_t code : rows) {
        int64_t largest = type_largest(code);
        if (value < 0) {
            // magnitude of the most negative value is one above the largest
            if (value >= -largest) return code;
        } else if (value / 2 <= largest) {
            return code + 1;
        }
    }
    return value < 0 ? TLLONG : TLLONG + 1;
}

void lex_asm_block() {
    lex.in_asm_block = true;
    std::string line;
    for (;;) {
        int c = getch();
        if (c == EOF) {
            if (!line.empty()) alert_raise(1368 /* "assembler message: %s" */, line.c_str());
            lex.in_asm_block = false;
            return;
        }
        if (c == '\n') {
            if (!line.empty()) emit_asm_lines(lex, line.c_str(), nullptr);
            line.clear();
            continue;
        }
        // "_endasm" after a blank, tab, newline (or at the start of the
        // line) and not followed by an identifier character ends the block.
        if (c == '_' && (line.empty() || line.back() == ' ' || line.back() == '\t')) {
            const char* p = lex.pos - 1;
            const char* end = lex.linestart + lex.line_len;
            if ((size_t)(end - p) >= 7 && strncmp(p, "_endasm", 7) == 0 &&
                !(p + 7 < end && is_ident_char((unsigned char)p[7]))) {
                lex.pos = p + 7;
                if (!line.empty()) emit_asm_lines(lex, line.c_str(), nullptr);
                lex.in_asm_block = false;
                return;
            }
        }
        line += (char)c;
    }
}

void set_report_location() { alert_setLocation(lex.file, &lex.line, &lex.linestart, &lex.pos); }
