// The lexer. Sources are a stack walked without recursion: an include file
// or an expansion is one more record, and its end pops it, so nesting is
// bounded by the limits below and never by the C stack.
#include "lex.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <strings.h>

#include "alert.h"
#include "alloc.h"
#include "device.h"
#include "keyword.h"
#include "macro.h"
#include "node.h"
#include "osdep_out.h"
#include "qvdebug.h"
#include "srcpos.h"
#include "strcache.h"
#include "sym.h"

namespace {

// Character classes of the "C" locale the sources are read in.
enum : uint8_t { CC_ALNUM = 1, CC_WORD_START = 2, CC_WORD = 4, CC_BLANK = 8 };

// Built at compile time. '?' may begin a word, while '$' and '@' may only continue one, because at
// the start of a token scan reads them as number prefixes. The end character '\0' and the marker
// byte 0x7F get no class, which is what makes take_run stop at them.
constexpr std::array<uint8_t, 256> build_classes() {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool alnum = alpha || (c >= '0' && c <= '9');
        if (alnum) t[size_t(c)] |= CC_ALNUM;
        if (alpha || c == '_' || c == '?') t[size_t(c)] |= CC_WORD_START;
        if (alnum || c == '_' || c == '?' || c == '$' || c == '@') t[size_t(c)] |= CC_WORD;
        if (c == ' ' || c == '\t' || c == '\f' || c == '\r') t[size_t(c)] |= CC_BLANK;
    }
    return t;
}
constexpr auto kClasses = build_classes();

// c is a character or TK_EOF.
bool in_class(int c, uint8_t cls) { return c >= 0 && c < 256 && (kClasses[size_t(c)] & cls); }
bool is_word_start(int c) { return in_class(c, CC_WORD_START); }
bool is_word_char(int c) { return in_class(c, CC_WORD); }
bool is_alnum(int c) { return in_class(c, CC_ALNUM); }

// The characters of the current line from its read position that are in a
// class, taken without a call per character. It stops at the end of the
// line and at a parameter marker, which the callers' character-wise loop
// then handles.
size_t take_run(LexState& st, uint8_t cls) {
    const size_t start = st.pos;
    const size_t end = st.line.size();
    const char* line = st.line.data();
    size_t p = start;
    while (p < end && (kClasses[static_cast<unsigned char>(line[p])] & cls)) ++p;
    // The read position has moved past the run on return, so a caller that wants the characters
    // themselves must save st.pos first, as scan does for words.
    st.pos = p;
    return p - start;
}
// Gives 0 to 15 whatever the base, and -1 for anything else, TK_EOF included; checking the digit
// against the base is left to convert.
int digit_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Line markers the compiler writes into generated assembly.
void set_markers(AsmPos& pos, const std::string& line) {
    // Starts from zero for each line, so a mark never carries over from the line before.
    uint32_t m = 0;
    // every marker begins with ';': only those places are looked at
    for (size_t p = line.find(';'); p != std::string::npos; p = line.find(';', p + 1)) {
        const std::string_view at = std::string_view(line).substr(p);
        if (at.starts_with(";volatile")) m |= POS_MARK_VOLATILE;
        if (at.starts_with(";volsfr")) m |= POS_MARK_VOLSFR;
        if (at.starts_with(";#")) m |= POS_MARK_HASH;
    }
    pos.marks = m;
}

// The next line of a file, with its newline when it has one, from the
// file's read-ahead; false at the end of the file.
bool read_file_line(InputSrc& src, std::string& line) {
    // Loops because a line may cross the end of the buffer: one of 40000 bytes starting on a fresh
    // buffer is appended as 32768 and then 7232. The text is added to what line already holds, so
    // the caller clears it first.
    for (;;) {
        if (src.buf_pos == src.buf_len) {
            src.buf_len = std::fread(src.buf, 1, LEX_READ_AHEAD, src.fp);
            src.buf_pos = 0;
            // A last line without a newline still counts as a line; the call after it finds
            // nothing collected and returns false. A failed read ends here too, and input_pop
            // tells the two apart with ferror.
            if (src.buf_len == 0) return !line.empty();
        }
        const char* from = src.buf + src.buf_pos;
        const size_t avail = src.buf_len - src.buf_pos;
        const char* nl = static_cast<const char*>(std::memchr(from, '\n', avail));
        const size_t take = nl ? size_t(nl - from) + 1 : avail;
        line.append(from, take);
        src.buf_pos += take;
        if (nl) return true;
    }
}

// A file source closed and its read-ahead freed.
void close_file_source(InputSrc& src) {
    std::fclose(src.fp);
    std::free(src.buf);
    // Null pointers keep the destructor of LexState from closing the same record a second time.
    src.fp = nullptr;
    src.buf = nullptr;
}

// Reads the next line of the top source into the line buffer; false when
// that source has nothing left.
bool read_from_top(AsmCtx& cx) {
    // The stack must not be empty. src refers into it, so nothing may be pushed or popped while
    // this function runs.
    LexState& st = cx.lex;
    InputSrc& src = st.stack.back();
    st.line.clear();
    st.pos = 0;
    if (src.kind == SRC_FILE) {
        if (!read_file_line(src, st.line)) return false;
        // the file is read from its start in order: the bytes read so far
        // are its position (no seek per line)
        src.offset += uint64_t(st.line.size());
        cx.pos.file_offset = src.offset;
        // CR LF is reduced to LF only after the offset was counted, so file_offset still includes
        // the CR: "abc\r\n" adds 5 to the offset and leaves "abc\n".
        if (st.line.size() >= 2 && st.line[st.line.size() - 2] == '\r' && st.line.back() == '\n') {
            st.line.erase(st.line.size() - 2, 1);
        }
        set_markers(cx.pos, st.line);
        ++st.file_line;
        ++cx.pos.line;
        ++cx.pos.msg_line;
        // A line with the ";#" mark advances the high-level line by one. Otherwise cline changes
        // only when it follows the assembly line, and then it is copied from msg_line or line,
        // depending on whether msg_file is set.
        if (cx.pos.marks & POS_MARK_HASH) ++cx.pos.cline;
        else if (cx.node.follow_asm_line) cx.pos.cline = uint64_t(cx.pos.msg_file ? cx.pos.msg_line : cx.pos.line);
        // The line has at least one byte here, since read_file_line returns true only for a
        // non-empty one, so back() is valid.
        if (st.line.back() != '\n') {
            alert_raise(337 /* "line does not have a newline on the end" */);
            st.line.push_back('\n');
        }
        // The newline becomes the '\0' end character that scan turns into TK_EOL.
        st.line.back() = '\0';
        return true;
    }
    // Text sources are cut into lines in the same way, but the file and line counters stay as they
    // are, so positions keep pointing at the line that started the expansion.
    const char* rest = src.text + src.pos;
    if (!*rest) return false;
    const char* nl = std::strchr(rest, '\n');
    const size_t len = nl ? size_t(nl - rest) + 1 : std::strlen(rest);
    st.line.assign(rest, len);
    src.pos += len;
    set_markers(cx.pos, st.line);
    // Argument text gets no end character: a newline in it turns into a space. The statement
    // around the parameter therefore goes on after it, where a '\0' would have ended it early.
    if (src.kind == SRC_ARG) {
        if (st.line.back() == '\n') st.line.back() = ' ';
        return true;
    }
    if (st.line.back() != '\n') st.line.push_back('\n');
    st.line.back() = '\0';
    return true;
}

// Makes a line available; false at the end of all input.
bool next_line(AsmCtx& cx) {
    LexState& st = cx.lex;
    for (;;) {
        // Once set, ended makes every later call return false without touching the sources again.
        if (st.ended) return false;
        if (!st.stack.empty() && read_from_top(cx)) return true;
        // With an empty stack this opens the first command-line file, so no separate start call is
        // needed. A result of 0 means that no file is left or that the next one could not be
        // opened.
        if (!input_pop(cx)) {
            st.ended = true;
            return false;
        }
    }
}

// Tries the name as written, then with its last part in lower case, in upper case, and with only
// the extension in lower case; directories keep their case. "inc/Foo.INC" is followed by
// "inc/foo.inc", "inc/FOO.INC" and "inc/Foo.inc". *opened is set only on success.
FILE* open_with_fallbacks(const LexState& st, const char* name, const char** opened) {
    const std::string path(name);
    std::vector<std::string> tries{path};
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string lower = base, upper = base, ext_lower = base;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos)
        for (size_t i = dot; i < ext_lower.size(); ++i)
            ext_lower[i] = char(std::tolower(static_cast<unsigned char>(ext_lower[i])));
    tries.push_back(dir + lower);
    tries.push_back(dir + upper);
    tries.push_back(dir + ext_lower);
    // a relative name is also looked for beside the file that includes it
    if (!path.empty() && path[0] != '/' && !st.stack.empty()) {
        // Walks down from the top because macro bodies and argument texts may lie above the
        // including file. Only the nearest file counts, and when its name has no directory part
        // nothing is added.
        for (size_t i = st.stack.size(); i-- > 0;) {
            if (st.stack[i].kind != SRC_FILE) continue;
            const char* incl = st.stack[i].name;
            const char* s = incl ? std::strrchr(incl, '/') : nullptr;
            if (s) tries.push_back(std::string(incl, size_t(s - incl) + 1) + path);
            break;
        }
    }
    const int saved = errno;
    int why = 0;  // the first failure that is not a missing file (a directory, no access)
    for (const std::string& t : tries) {
        if (FILE* f = osdep_inOpen(t.c_str(), "r")) {
            *opened = cache_string(t.c_str());
            return f;
        }
        if (!why && errno != ENOENT) why = errno;
    }
    // The caller's message prints %m, so errno must hold the most telling reason: a refusal such
    // as no access wins over the "not found" of the other tries.
    errno = why ? why : errno ? errno : saved;
    return nullptr;
}

// The integer value of digits in a base; 223 or 788 on a bad digit.
uint64_t convert(const std::string& digits, unsigned base) {
    // An empty string gives 0, and the sum is kept modulo 2^64. "1F" in base 16 goes 1, then 1 *
    // 16 + 15 = 31.
    uint64_t v = 0;
    for (char ch : digits) {
        const int d = digit_value(static_cast<unsigned char>(ch));
        if (d < 0) {
            alert_raise(788 /* "invalid character \"%c\" in number" */, ch);
            return 0;
        }
        // A hexadecimal digit too large for the base is a range error, as '9' is in base 8; a
        // character such as 'g' or '.' was already refused above as no digit at all.
        if (unsigned(d) >= base) {
            alert_raise(223 /* "digit out of range" */);
            return 0;
        }
        v = v * base + unsigned(d);
    }
    return v;
}

// True for "1.5", "1e5" and "1e-3"; false for "12" and for "1a5", where the 'a' stops the search.
// An 'e' alone is only remembered, since a later letter can still show that the text is no float.
bool looks_float(const std::string& t) {
    bool exponent = false;
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '.') return true;
        if (c == 'e' || c == 'E') {
            if (i + 1 < t.size() && (t[i + 1] == '+' || t[i + 1] == '-')) return true;
            exponent = true;
            continue;
        }
        if (c < '0' || c > '9') return false;
    }
    return exponent;
}

// first has already been taken from the line. base is 16, 2 or 8 after the prefixes '$', '%' and
// '@', and 0 when the number had none. A suffix can settle the base as well, so the whole run of
// letters and digits is collected before any of it is converted.
int number_token(AsmCtx& cx, int first, unsigned base) {
    LexState& st = cx.lex;
    std::string t;
    bool prefixed = base != 0;
    if (!prefixed && first == '0' && (lex_peek(cx) == 'x' || lex_peek(cx) == 'X')) {
        lex_getc(cx);
        base = 16;
        prefixed = true;
    } else if (!prefixed && first == '0' && (lex_peek(cx) == 'b' || lex_peek(cx) == 'B') &&
               st.pos + 1 < st.line.size() && (st.line[st.pos + 1] == '0' || st.line[st.pos + 1] == '1')) {
        // "0b" without binary digits after it is the backward reference to label 0
        lex_getc(cx);
        base = 2;
        prefixed = true;
    } else {
        t.push_back(char(first));
    }
    for (;;) {
        // plain digits and letters at once; an exponent's sign and the rest
        // one at a time
        const size_t from = st.pos;
        while (st.pos < st.line.size()) {
            const char d = st.line[st.pos];
            if (!(is_alnum(static_cast<unsigned char>(d)) || d == '.') || d == 'e' || d == 'E') break;
            ++st.pos;
        }
        // The run must be copied before lex_peek is called: a parameter marker coming next is
        // replaced there, and st.line and st.pos may then no longer be the ones that from refers
        // to.
        t.append(st.line, from, st.pos - from);
        const int c = lex_peek(cx);
        if (is_alnum(c) || c == '.') {
            t.push_back(char(lex_getc(cx)));
            // Keeps the sign inside "1e-3". After a hexadecimal prefix 'e' is a digit, so "0x1e-3"
            // stops before the '-' and is left as a subtraction.
            if ((c == 'e' || c == 'E') && base != 16 && (lex_peek(cx) == '+' || lex_peek(cx) == '-'))
                t.push_back(char(lex_getc(cx)));
            continue;
        }
        break;
    }
    // The token text lacks the prefix but keeps a suffix, because the suffix is cut from t only
    // after this copy.
    st.text = t;
    st.value = asm_val{};
    const char last = t.empty() ? '\0' : t.back();
    unsigned suffix = 0;
    if (last == 'h' || last == 'H') suffix = 16;
    else if (last == 'o' || last == 'O' || last == 'q' || last == 'Q') suffix = 8;
    // The suffix decides the base even when a prefix was given, though that combination is
    // reported: "1Fh" is 31 and "17q" is 15.
    if (suffix) {
        if (prefixed) alert_raise(794 /* "invalid number syntax" */);
        t.pop_back();
        base = suffix;
    } else if (!prefixed) {
        // Case matters here: "101B" is binary 5, while "3b" and "3f" refer to the local label 3
        // backwards and forwards. Label numbers are read in decimal whatever the current radix is.
        // The length test leaves a lone letter to the conversion below.
        if (last == 'B' && t.size() > 1) {
            t.pop_back();
            base = 2;
        } else if ((last == 'b' || last == 'f') && t.size() > 1) {
            t.pop_back();
            st.value.v_offs = int64_t(convert(t, 10));
            return last == 'b' ? TK_TLAB_BACK : TK_TLAB_FWD;
        } else if (looks_float(t)) {
            st.value.v_float = std::strtod(t.c_str(), nullptr);
            return TK_FLOAT;
        }
    }
    // Without a prefix or suffix the current radix applies, which is 10 after a '#' that pushed
    // it.
    st.value.v_offs = int64_t(convert(t, base ? base : st.radix));
    return TK_INTEGER;
}

// The opening quote has been taken already. There are no escapes, so the first character equal to
// quote ends the string and the other kind of quote may stand inside it.
int string_token(AsmCtx& cx, int quote) {
    LexState& st = cx.lex;
    std::string s;
    for (;;) {
        const int c = lex_peek(cx);
        // The end character is only peeked at, so after the message the string read so far is
        // still returned and the next token is the end of the line.
        if (c == 0 || c == TK_EOF) {
            alert_raise(968 /* "unterminated string" */);
            break;
        }
        lex_getc(cx);
        if (c == quote) break;
        s.push_back(char(c));
    }
    st.text = s;
    st.value = asm_val{};
    st.value.v_str = cache_string(s.c_str());
    return TK_STRING;
}

// The subcode has to be in cx.kw before this call; scan stores it there by hand for the operators.
int keyword_token(AsmCtx& cx, int token) {
    cx.lex.value = asm_val{};
    cx.lex.value.v_offs = cx.kw.subcode;
    return token;
}

// A word (the token text): a keyword of the tables the mode allows, else a
// symbol.
int word_token(AsmCtx& cx) {
    // Returns a token, or -2 when the word yields none and scan should go on with whatever input
    // comes next.
    LexState& st = cx.lex;
    const std::string& w = st.text;
    st.value = asm_val{};
    if (st.mode == LM_WORD || st.mode == LM_WORD2) {
        st.value.v_str = cache_string(w.c_str());
        return TK_STRING;
    }
    // A leading '_' keeps a word out of the keyword tables, so it can only be a symbol. For other
    // words the tables of the mode are tried first and the main table last, each one only while
    // nothing has matched.
    if (w[0] != '_') {
        int tok = -1;
        // the LIST options of an OPT "list" word are read in the same mode
        if (st.mode == LM_OPT) {
            tok = kw_lookup_opt(cx.kw, w.c_str());
            if (tok < 0) tok = kw_lookup_listopt(cx.kw, w.c_str());
        }
        else if (st.mode == LM_LIST || st.mode == LM_PROCESSOR) {
            cx.kw.processor_mode = st.mode == LM_PROCESSOR;
            tok = kw_lookup_listopt(cx.kw, w.c_str());
            cx.kw.processor_mode = false;
            // This token carries a string, so it returns here, before keyword_token would replace
            // the value with a subcode.
            if (tok == int(365)) {
                st.value.v_str = cx.kw.value;
                return tok;
            }
        }
        if (tok < 0 && st.name_kind) tok = kw_lookup_psectflag(cx.kw, w.c_str());
        if (tok < 0 && st.mode == LM_ASMOPT) tok = kw_lookup_asmopt(cx.kw, w.c_str());
        if (tok < 0 && st.mode == LM_DEBUGSRC) tok = kw_lookup_debugsrc(cx.kw, w.c_str());
        if (tok < 0) {
            cx.kw.psect_name_expected = st.name_kind != 0;
            tok = kw_lookup_main(cx.kw, w.c_str());
            cx.kw.psect_name_expected = false;
            // The word is this keyword only when a chip is set and chip_is_e14 accepts the device;
            // otherwise it falls through and is treated as a symbol.
            if (tok == TK_FSR && !(cx.dev.chip && chip_is_e14(cx.dev))) tok = -1;
        }
        if (tok >= 0) return keyword_token(cx, tok);
    }
    // Reached by a single character that scan had no case for and no table knew. It is reported
    // and skipped, and scanning goes on behind it.
    if (!is_word_start(static_cast<unsigned char>(w[0]))) {
        alert_raise(844 /* "lexical error" */);
        return -2;
    }
    asm_sym* s = sym_enter(cx, w.c_str(), st.name_kind);
    st.value.v_sym = s;
    if (st.name_kind == 0 && (s->s_flags & SF_MACRO)) {
        // This looks ahead without moving the read position, so a word that turns out to be a
        // definition can still be read as ordinary tokens.
        const std::string rest = lex_rest_of_line(st);
        auto starts_word = [&](const char* w) {
            const size_t n = std::strlen(w);
            // The character after the match must not belong to a word: "equ 5" matches and "equal"
            // does not. A matching prefix proves that rest has at least n characters, so index n
            // is at worst its terminator.
            return strncasecmp(rest.c_str(), w, n) == 0 && !is_word_char(static_cast<unsigned char>(rest.c_str()[n]));
        };
        if (starts_word("equ") || starts_word("set")) {
            alert_raise(843 /* "a macro name can't also be an EQU/SET symbol" */);
            lex_skip_line(st);  // the statement is dropped
            return -2;
        }
        // a definition of the same name again is read, not expanded
        if (starts_word("macro")) return TK_IDENT;
        if (asm_macro* m = macro_of(cx.macro, s)) macro_expand(cx, m);
        return -2;
    }
    return TK_IDENT;
}

// What ends the bulk copy of a comment: the line's end character, a marker.
constexpr char kCommentStops[] = {'\0', '\x7f'};

int end_of_line_token(LexState& st) {
    // A radix pushed by '#' lasts to the end of its line. Only that one is popped here; a radix
    // pushed by another caller stays.
    if (st.hash_radix) {
        st.hash_radix = false;
        radix_pop(st);
    }
    st.value = asm_val{};
    return TK_EOL;
}

int scan(AsmCtx& cx) {
    LexState& st = cx.lex;
    for (;;) {
        // The fast run stops at a parameter marker, so the loop below takes over with lex_getc,
        // which replaces the marker and may return more blanks.
        take_run(st, CC_BLANK);
        int c = lex_getc(cx);
        while (c == ' ' || c == '\t' || c == '\f' || c == '\r') c = lex_getc(cx);
        if (c == TK_EOF) {
            if (st.hash_radix) {
                st.hash_radix = false;
                radix_pop(st);
            }
            return TK_EOF;
        }
        if (c == 0) return end_of_line_token(st);
        st.value = asm_val{};
        // In this mode a word may begin with a digit, so "12ab" stays one word instead of going to
        // number_token. c cannot be 0 here, which matters because strchr would find the terminator
        // of the list.
        if (st.mode == LM_PROCESSOR && !std::strchr("\"'#$&()[]*+,-/:;=<>^|~", c)) {
            st.text.assign(1, char(c));
            while (lex_peek(cx) && !std::strchr(" \t\f\"'#&()[]*+,-/:;=<>^|~", lex_peek(cx))) st.text.push_back(char(lex_getc(cx)));
            int t = word_token(cx);
            if (t == -2) continue;
            return t;
        }
        const int n = lex_peek(cx);
        switch (c) {
        case '"': case '\'': return string_token(cx, c);
        case '#':
            // A second '#' on the line, or one met while another radix is pushed, changes nothing,
            // since there is room for only one. With a default radix of 16, "#10" is read as 10,
            // not 16.
            if (!st.hash_radix && !radix_pushed(st)) {
                radix_push(st, 10);
                st.hash_radix = true;
            }
            return TK_HASH;
        case '$':
            // A hexadecimal digit right behind makes it a number, letters included: "$1F" is 31
            // and "$a" is 10, while "$+1" starts with a plain TK_DOLLAR.
            if (digit_value(n) >= 0 && digit_value(n) < 16) return number_token(cx, lex_getc(cx), 16);
            return TK_DOLLAR;
        case '%':
            // "%101" is 5. Without a digit behind it the character leaves the switch and is tried
            // as a one-character word.
            if (std::isdigit(n)) return number_token(cx, lex_getc(cx), 2);
            break;
        case '@':
            if (std::isdigit(n)) return number_token(cx, lex_getc(cx), 8);
            break;
        case '&': cx.kw.subcode = 1; return keyword_token(cx, TK_AND);
        case '(': return TK_LPAREN;
        case ')': return TK_RPAREN;
        case '[': return TK_LBRACK;
        case ']': return TK_RBRACK;
        case '*': return TK_STAR;
        case '+':
            if (n == '+') { lex_getc(cx); return TK_INC; }
            return TK_PLUS;
        case ',': return TK_COMMA;
        case '-':
            if (n == '-') { lex_getc(cx); return TK_DEC; }
            return TK_MINUS;
        case '/': cx.kw.subcode = 2; return keyword_token(cx, TK_DIV);
        case ':': return TK_COLON;
        case ';': {
            std::string& t = st.text;
            t.assign(1, ';');
            // the rest of the line up to its end character or a marker at once
            const size_t from = st.pos;
            // The count of 2 is needed because one of the stop characters is '\0', which would
            // otherwise end the list. When neither is found the result is npos, and min turns it
            // into the line's length.
            const size_t end = std::min(st.line.find_first_of(kCommentStops, from, 2), st.line.size());
            t.append(st.line, from, end - from);
            st.pos = end;
            while (lex_peek(cx) != 0 && lex_peek(cx) != TK_EOF) t.push_back(char(lex_getc(cx)));
            st.value.v_str = cache_string(t.c_str());
            return TK_COMMENT;
        }
        case '=': return TK_EQUALS;
        // The longer operators are tested first, and the second character is taken only on a
        // match. The relations share TK_REL and the shifts TK_SHIFT, so the subcode is what tells
        // "<" (8) from "<=" (7) and "<>" (12).
        case '<':
            if (n == '=') { lex_getc(cx); cx.kw.subcode = 7; return keyword_token(cx, TK_REL); }
            if (n == '>') { lex_getc(cx); cx.kw.subcode = 12; return keyword_token(cx, TK_REL); }
            if (n == '<') { lex_getc(cx); cx.kw.subcode = 15; return keyword_token(cx, TK_SHIFT); }
            cx.kw.subcode = 8;
            return keyword_token(cx, TK_REL);
        case '>':
            if (n == '=') { lex_getc(cx); cx.kw.subcode = 5; return keyword_token(cx, TK_REL); }
            if (n == '>') { lex_getc(cx); cx.kw.subcode = 16; return keyword_token(cx, TK_SHIFT); }
            cx.kw.subcode = 6;
            return keyword_token(cx, TK_REL);
        case '^': cx.kw.subcode = 18; return keyword_token(cx, TK_BITOP);
        case '|': cx.kw.subcode = 25; return keyword_token(cx, TK_BITOP);
        case '~': cx.kw.subcode = 19; return keyword_token(cx, TK_NOT);
        default: break;
        }
        if (std::isdigit(c)) return number_token(cx, c, 0);
        std::string& w = st.text;
        w.assign(1, char(c));
        if (is_word_start(c)) {
            const size_t from = st.pos;
            // The loop after the bulk copy carries a word across a parameter marker, so text
            // substituted in the middle of a name becomes part of that name.
            w.append(st.line, from, take_run(st, CC_WORD));
            while (is_word_char(lex_peek(cx))) w.push_back(char(lex_getc(cx)));
        }
        const int t = word_token(cx);
        if (t == -2) continue;
        return t;
    }
}

}  // namespace

LexState::~LexState() {
    // Bodies and argument texts have a null fp and own nothing that needs releasing here.
    for (InputSrc& s : stack)
        if (s.fp) close_file_source(s);
}

// Nothing is opened yet; input_pop fetches the names one at a time as the stack runs empty.
void lex_set_files(LexState& st, const std::vector<std::string>& files) {
    st.files = files;
    st.next_file = 0;
}

int lex_getc_slow(AsmCtx& cx) {
    LexState& st = cx.lex;
    for (;;) {
        // A used-up line is replaced by the next one from the top source or from those below it,
        // so unlike lex_peek_slow this crosses line and file ends.
        if (st.pos >= st.line.size()) {
            if (!next_line(cx)) return TK_EOF;
            continue;
        }
        const int c = static_cast<unsigned char>(st.line[st.pos++]);
        // A marker is two bytes, 0x7F and one naming the parameter. Both are taken before
        // macro_subst runs, so the unread rest is exactly what follows the parameter. A 0x7F that
        // is the last byte of the line is returned as a character.
        if (c == 0x7F && st.pos < st.line.size()) {
            const int m = static_cast<unsigned char>(st.line[st.pos++]);
            macro_subst(cx, m);
            continue;
        }
        return c;
    }
}

int lex_peek_slow(AsmCtx& cx) {
    LexState& st = cx.lex;
    for (;;) {
        if (st.pos < st.line.size()) {
            const int c = static_cast<unsigned char>(st.line[st.pos]);
            if (c == 0x7F && st.pos + 1 < st.line.size()) {
                // a parameter marker: its text is what comes next
                const int m = static_cast<unsigned char>(st.line[st.pos + 1]);
                st.pos += 2;
                macro_subst(cx, m);
                continue;
            }
            return c;
        }
        // argument text runs on into the text that follows it
        if (!st.stack.empty() && st.stack.back().kind == SRC_ARG && next_line(cx)) continue;
        // The end of a file or body line is answered with 0 and no new line is read, so a token
        // that looks ahead cannot run into the next statement.
        return 0;
    }
}

// Copies without taking anything: leading blanks are left out, one closing end character or space
// is dropped, and parameter markers are not replaced.
std::string lex_rest_of_line(const LexState& st) {
    size_t p = st.pos;
    while (p < st.line.size() && (st.line[p] == ' ' || st.line[p] == '\t')) ++p;
    std::string rest = p < st.line.size() ? st.line.substr(p) : std::string();
    if (!rest.empty() && (rest.back() == '\0' || rest.back() == ' ')) rest.pop_back();
    return rest;
}

void lex_skip_line(LexState& st) {
    if (st.line.empty()) return;
    // keep the end character so that the grammar still sees the end of line
    st.pos = st.line.size() - 1;
}

bool lex_line_done(const LexState& st) { return st.pos >= st.line.size(); }

// There is one slot, so a second token pushed back before the first is taken replaces it. The
// value is kept with the token, but st.text is not.
void lex_unget_token(LexState& st, int token) {
    st.pushed = token;
    st.pushed_value = st.value;
    st.has_pushed = true;
}

int lex_take_pushed_token(LexState& st) {
    // TK_EOF stands for "nothing pushed", so has_pushed should be tested before the call, as
    // asm_yylex does.
    if (!st.has_pushed) return TK_EOF;
    st.has_pushed = false;
    st.value = st.pushed_value;
    return st.pushed;
}

int asm_yylex(AsmCtx& cx) {
    if (cx.lex.has_pushed) return lex_take_pushed_token(cx.lex);
    return scan(cx);
}

// Splits at commas outside '<' and '>'. The outer pair is removed and inner pairs stay: "<a,b>,c"
// gives "a,b" and then "c", and "<a<b>c>" gives "a<b>c". Blanks at both ends are trimmed.
bool lex_macro_arg(AsmCtx& cx, std::string* out) {
    LexState& st = cx.lex;
    out->clear();
    int c = lex_peek(cx);
    while (c == ' ' || c == '\t') {
        lex_getc(cx);
        c = lex_peek(cx);
    }
    bool any = false;
    while ((c = lex_peek(cx)) != 0 && c != TK_EOF) {
        if (c == ',') {
            lex_getc(cx);
            // Marks an argument that is present but empty: for ",x" the first call returns true
            // with no text. At the end of the line there is no comma, so an empty result returns
            // false.
            any = true;
            break;
        }
        if (c == ';') {
            // A comment ends the list. The end character is left in place, so the next call finds
            // no argument.
            lex_skip_line(st);
            break;
        }
        lex_getc(cx);
        // '!' makes the next character ordinary, so "!," puts a comma into the argument instead of
        // ending it.
        if (c == '!') {
            const int q = lex_getc(cx);
            if (q > 0) out->push_back(char(q));
            continue;
        }
        if (c == '<') {
            int depth = 1;
            while (depth > 0) {
                const int d = lex_peek(cx);
                if (d == 0 || d == TK_EOF) {
                    alert_raise(793 /* "unterminated macro argument" */);
                    break;
                }
                lex_getc(cx);
                if (d == '!') {
                    const int q = lex_getc(cx);
                    if (q > 0) out->push_back(char(q));
                    continue;
                }
                if (d == '<') ++depth;
                // The bracket that closes the outermost level leaves the loop before it is stored;
                // deeper ones reach the push_back below.
                if (d == '>' && --depth == 0) break;
                out->push_back(char(d));
            }
            continue;
        }
        out->push_back(char(c));
    }
    while (!out->empty() && (out->back() == ' ' || out->back() == '\t')) out->pop_back();
    st.text = *out;
    return any || !out->empty();
}

int input_push_file(AsmCtx& cx, const char* name) {
    LexState& st = cx.lex;
    // An empty stack means a command-line file, which is not counted against the include limit.
    const bool include = !st.stack.empty();
    if (include && st.include_depth >= LEX_MAX_INCLUDES) {
        alert_raise(2090 /* "macro expansions or include files nested deeper than %u levels" */,
                    unsigned(LEX_MAX_INCLUDES));
        return 0;
    }
    const char* opened = nullptr;
    errno = 0;
    FILE* f = open_with_fallbacks(st, name, &opened);
    if (!f) {
        alert_raise(140 /* "can't open %s file \"%s\": %m" */, include ? "include" : "", name);
        return 0;
    }
    xref_file(cx.sym, name);
    InputSrc src{};
    src.kind = SRC_FILE;
    src.fp = f;
    src.buf = static_cast<char*>(checked_calloc(LEX_READ_AHEAD));
    // What belongs to the source below is saved in the new record, and input_pop puts it back when
    // this file ends.
    src.saved_file_line = st.file_line;
    src.saved_line = cx.pos.line;
    src.saved_cline = cx.pos.cline;
    src.saved_listing = cx.node.listing_on;
    src.saved_offset = cx.pos.file_offset;
    src.name = cache_string(name);
    st.stack.push_back(src);
    if (include) ++st.include_depth;
    cx.pos.file = src.name;
    cx.pos.line = 0;
    cx.pos.msg_file = nullptr;
    st.file_line = 0;
    cx.pos.cline = 0;
    // The unread part of the current line is dropped; after the file ends, reading resumes with
    // the next line of the source below.
    st.line.clear();
    st.pos = 0;
    return 1;
}

void input_push_text(AsmCtx& cx, const char* text, uint32_t flags) {
    LexState& st = cx.lex;
    if (!st.stack.empty() && st.stack.back().kind != SRC_FILE && st.pos < st.line.size()) {
        // give the unread rest of the line back to its text
        InputSrc& top = st.stack.back();
        // read_from_top advanced top.pos over the whole line, so the unread part is subtracted to
        // be read again later: with 6 of 10 characters unread, pos goes back by 6.
        size_t unread = st.line.size() - st.pos;
        // The line can be one byte longer than its text, because an end character is added when
        // the newline is missing; the cap keeps the unsigned pos from dropping below 0.
        if (unread > top.pos) unread = top.pos;
        top.pos -= unread;
    }
    InputSrc src{};
    src.kind = (flags & 0x1000) ? SRC_BODY : SRC_ARG;
    // Only the pointer is kept, so the text must stay alive until this source is popped. Null is
    // read as empty text.
    src.text = text ? text : "";
    src.saved_file_line = st.file_line;
    src.saved_line = cx.pos.line;
    src.saved_cline = cx.pos.cline;
    src.saved_listing = cx.node.listing_on;
    src.name = cx.pos.file;
    st.stack.push_back(src);
    // With EXPAND off the lines of the expansion are not listed; input_pop restores the switch
    // from saved_listing.
    if (!st.expand) cx.node.listing_on = false;
    st.line.clear();
    st.pos = 0;
}

// Returns 1 when reading can go on, either in the source below or in a newly opened command-line
// file, and 0 otherwise.
int input_pop(AsmCtx& cx) {
    LexState& st = cx.lex;
    if (!st.stack.empty()) {
        InputSrc top = st.stack.back();
        st.stack.pop_back();
        // Reading text does not move the line counters, so only the listing switch has to be
        // restored. A body also ends its macro, after its record has left the stack.
        if (top.kind != SRC_FILE) {
            cx.node.listing_on = top.saved_listing;
            if (top.kind == SRC_BODY) macro_end(cx);
            return 1;
        }
        // a read that failed is not the end of the file
        if (std::ferror(top.fp)) alert_fatal(414 /* "read error on \"%s\"" */, top.name);
        close_file_source(top);
        if (!st.stack.empty()) {
            if (st.include_depth) --st.include_depth;
            st.file_line = top.saved_file_line;
            cx.pos.line = top.saved_line;
            if (cx.node.follow_asm_line) cx.pos.cline = top.saved_cline;
            cx.pos.file_offset = top.saved_offset;
            cx.node.listing_on = top.saved_listing;
            // The include may have come from inside a macro body, so the file to report is the
            // nearest one further down, not simply the new top.
            for (size_t i = st.stack.size(); i-- > 0;)
                if (st.stack[i].kind == SRC_FILE) {
                    cx.pos.file = st.stack[i].name;
                    break;
                }
            cx.pos.msg_file = nullptr;
            xref_file(cx.sym, cx.pos.file);
            return 1;
        }
    }
    cx.pos.file = cache_string("");
    const char* next = next_source_file(st);
    if (!next) return 0;
    cx.pos.cfile = cache_string(next);
    return input_push_file(cx, next);
}

// One slot holds the previous radix and 0 marks it empty, so pushes do not nest and 0 is no valid
// radix. scan asks radix_pushed before it pushes.
void radix_push(LexState& st, unsigned radix) {
    if (st.radix_stack != 0) db_assert("radix_stack == 0", __FILE__, __LINE__);
    if (radix == 0) db_assert("new_radix != 0", __FILE__, __LINE__);
    st.radix_stack = st.radix;
    st.radix = radix;
}

void radix_pop(LexState& st) {
    if (st.radix_stack == 0) {
        db_assert("radix_stack != 0", __FILE__, __LINE__);
        // Leaves the radix alone when nothing was pushed; copying the empty slot would set it to
        // 0.
        return;
    }
    st.radix = st.radix_stack;
    st.radix_stack = 0;
}

bool radix_pushed(const LexState& st) { return st.radix_stack != 0; }

// Hands out each name once, in command-line order, and null when they are used up.
const char* next_source_file(LexState& st) {
    if (st.next_file >= st.files.size()) return nullptr;
    return cache_string(st.files[st.next_file++].c_str());
}
