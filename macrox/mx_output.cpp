// The output loop of the preprocessor and its writer: blank-line and marker
// bookkeeping, one space per run of blanks, and a single blank wherever an
// expansion's text would otherwise run into its neighbour as another token.
#include "mx_context.h"
#include "mx_output.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "alert.h"
#include "mx_directive.h"
#include "mx_guard.h"
#include "mx_macro.h"



namespace {

inline bool quiet(MxContext& cx) { return cx.run.dep_mode != DEP_NONE; }

}  // namespace

void out_flush(MxContext& cx) {
    size_t done = 0;
    while (done < cx.output.olen) {
        ssize_t n = write(1, cx.output.obuf + done, cx.output.olen - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            cx.output.write_failed = true;
            break;
        }
        done += (size_t)n;
    }
    cx.output.olen = 0;
}

bool out_failed(MxContext& cx) { return cx.output.write_failed; }

namespace {

inline void put(MxContext& cx, char c) {
    if (cx.output.olen == sizeof cx.output.obuf) out_flush(cx);
    cx.output.obuf[cx.output.olen++] = c;
}

}  // namespace

void out_byte(MxContext& cx, char c) {
    if (quiet(cx)) return;
    put(cx, c);
    cx.output.last_kind = LK_NONE;
}

void out_text(MxContext& cx, const char* s) {
    if (quiet(cx)) return;
    while (*s) put(cx, *s++);
    cx.output.last_kind = LK_NONE;
}

// Comments kept by -C are queued as the reader meets them and written in
// their place among the tokens: a comment read while a token was being
// scanned follows that token.
void mx_out_comment_char(MxContext& cx, mxc c) {
    if (quiet(cx) || c > 255) return;
    cx.output.comment_q.push_back((char)c);
}

namespace {

void count_lines(MxContext& cx, const char* s, size_t n);

void write_comments(MxContext& cx, size_t n) {
    if (n == 0) return;
    for (size_t i = 0; i < n; i++) put(cx, cx.output.comment_q[i]);
    count_lines(cx, cx.output.comment_q.data(), n);
    cx.output.comment_q.erase(0, n);
    cx.output.last_kind = LK_NONE;
}

// Whether a token beginning with c, written right after the last character,
// would be read together with it as a different token.
bool would_join(MxContext& cx, mxc c) {
    int k = mx_class(c);
    switch (cx.output.last_kind) {
    case LK_NONE:
        return false;
    case LK_IDENT:
        return k == CC_IDENT || k == CC_DIGIT;
    case LK_NUMBER:
        return k == CC_IDENT || k == CC_DIGIT || c == '.' ||
               ((c == '+' || c == '-') && (cx.output.last_char == 'e' || cx.output.last_char == 'E'));
    case LK_PUNCT:
        break;
    }
    switch (cx.output.last_char) {
    case '+':
        return c == '+' || c == '=';
    case '-':
        return c == '-' || c == '=' || c == '>';
    case '<':
        return c == '<' || c == '=';
    case '>':
        return c == '>' || c == '=';
    case '&':
        return c == '&' || c == '=';
    case '|':
        return c == '|' || c == '=';
    case '/':
        return c == '/' || c == '*' || c == '=';
    case '*':
    case '%':
    case '^':
    case '=':
    case '!':
        return c == '=';
    case '#':
        return c == '#';
    case '.':
        return c == '.' || k == CC_DIGIT;
    default:
        return false;
    }
}

// A token read from the file after a call, comment or splice has taken in
// further lines goes to a new output line, so that every token keeps its line.
void catch_up(MxContext& cx, bool& space) {
    InputFrame* f = cx.reader.cur;
    if (!f || f != cx.output.out_file || f->kind != FK_FILE || cx.reader.line <= cx.output.out_line) return;
    uint32_t n = cx.reader.line - cx.output.out_line;
    if (n <= 4) {
        for (uint32_t i = 0; i < n; i++) put(cx, '\n');
    } else {
        line_marker(cx);
    }
    cx.output.out_line = cx.reader.line;
    space = false;
    cx.output.last_kind = LK_NONE;
}

void count_lines(MxContext& cx, const char* s, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (s[i] == '\n') cx.output.out_line++;
}

// Starts a token: one blank for a pending run of blanks, or where the token
// would join the text before it across an expansion boundary.
void begin_token(MxContext& cx, bool& space, mxc first) {
    catch_up(cx, space);
    // the common case: no blank, no boundary, no comment waiting
    if (!space && !cx.output.crossed && cx.output.comment_q.empty()) return;
    if (space) {
        put(cx, ' ');
        cx.output.last_kind = LK_NONE;
    } else if (cx.output.crossed && would_join(cx, first)) {
        put(cx, ' ');
    }
    size_t n =
        cx.output.comments_before < cx.output.comment_q.size() ? cx.output.comments_before : cx.output.comment_q.size();
    if (n) {
        write_comments(cx, n);
        if (space) put(cx, ' ');
    }
    space = false;
    cx.output.crossed = false;
}

void end_token(MxContext& cx) { write_comments(cx, cx.output.comment_q.size()); }

void write_wide(MxContext& cx, const mxc* s, size_t n, LastKind kind) {
    mxc last = 0;
    if (n <= sizeof cx.output.obuf) {
        // room for the whole text at once, then the bytes without a check each
        if (cx.output.olen + n > sizeof cx.output.obuf) out_flush(cx);
        char* o = cx.output.obuf + cx.output.olen;
        for (size_t i = 0; i < n; i++) {
            mxc c = s[i];
            if (c > 255) continue;
            *o++ = (char)c;
            last = c;
        }
        cx.output.olen = (size_t)(o - cx.output.obuf);
        n = 0;
    }
    for (size_t i = 0; i < n; i++) {
        mxc c = s[i];
        if (c > 255) continue;
        put(cx, (char)c);
        last = c;
    }
    if (last) {
        cx.output.last_kind = kind;
        cx.output.last_char = last;
    }
}

// How a character of a file's line stands in a run that copy_plain_run
// writes straight from the buffer, and whether a token followed by it can
// be written before it is read: the long way reads the character after each
// token before writing it (to see whether it continues the token or a ##
// follows), and reading a splice, a comment over lines or a trigraph there
// may carry the token to a later line or make it longer.
enum RunKind : uint8_t { RK_STOP, RK_BLANK, RK_NAME, RK_NUMBER, RK_PUNCT };
struct RunChars {
    RunKind kind[256] = {};
    bool clean[256] = {};
    constexpr explicit RunChars(const PlainChars& plain) {
        for (int c = 0; c < 256; c++) {
            clean[c] = c == '\n' || plain.plain[c];
            const int k = mx_class_table[c];
            if (!plain.plain[c] || k == CC_QUOTE || c == '.')
                kind[c] = RK_STOP;
            else if (k == CC_BLANK)
                kind[c] = RK_BLANK;
            else if (k == CC_IDENT)
                kind[c] = RK_NAME;
            else if (k == CC_DIGIT)
                kind[c] = RK_NUMBER;
            else
                kind[c] = RK_PUNCT;
        }
    }
};
constexpr RunChars kRunC(mx_plain_c), kRunQuenra(mx_plain_quenra);

// The end of an integer constant of a file's line that begins at p[i]
// (decimal, octal or hexadecimal digits, then at most one u and one l
// suffix), as scan_number reads it; i when it is of another form (a binary
// prefix, a fraction or an exponent), left to scan_number.
size_t plain_number_end(const mxc* p, size_t i) {
    auto digit = [](mxc c) { return c >= '0' && c <= '9'; };
    auto xdigit = [&](mxc c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    size_t j = i + 1;
    bool hex = false;
    if (p[i] == '0') {
        if (p[j] == 'x' || p[j] == 'X') {
            hex = true;
            j++;
        } else if (p[j] == 'b' || p[j] == 'B') {
            return i;
        }
    }
    while (hex ? xdigit(p[j]) : digit(p[j])) j++;
    if (!hex && (p[j] == '.' || p[j] == 'e' || p[j] == 'E')) return i;
    bool u = false, l = false;
    for (;;) {
        if (!u && (p[j] == 'u' || p[j] == 'U'))
            u = true;
        else if (!l && (p[j] == 'l' || p[j] == 'L'))
            l = true;
        else
            break;
        j++;
    }
    return j;
}

// Where copy_plain_run writes: a run writes at most one byte for each
// character it takes (a run of blanks becomes one blank), so the room for
// the rest of the line is made once; a token then goes in without a check,
// 16 characters at a time where the processor has SSE2 (up to 15 bytes past
// it are written too, and later overwritten).
struct RunOut {
    char* o;      // the next byte of the output buffer
    size_t lim;   // no token of the run may end past this character of the line
    size_t last;  // the end of the last token written (0 when none)
    LastKind kind;
    RunOut(MxContext& cx, size_t from, size_t line_end) {
        enum : size_t { PAST = 17 };  // the blank pending before the run, and the bytes past a token
        if (cx.output.olen + (line_end - from) + PAST > sizeof cx.output.obuf) out_flush(cx);
        o = cx.output.obuf + cx.output.olen;
        lim = from + (sizeof cx.output.obuf - PAST - cx.output.olen);
        last = 0;
        kind = LK_NONE;
    }
    void put(const mxc* p, size_t i, size_t j, bool& space, LastKind k) {
        if (space) *o++ = ' ';
        space = false;
#ifdef __SSE2__
        for (size_t x = i; x < j; x += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(o + (x - i)), mx_narrow16(p + x));
        o += j - i;
#else
        for (size_t x = i; x < j; x++) *o++ = (char)p[x];
#endif
        last = j;
        kind = k;
    }
    void put_char(mxc c, bool& space) {
        if (space) *o++ = ' ';
        space = false;
        *o++ = (char)c;
        kind = LK_PUNCT;
    }
};

// A run of the current file's line written straight from its buffer:
// blanks, names that are no macros, integer constants and punctuators, as
// the loop of process_line would write them one by one (inside one line of
// a file no frame is crossed and no ## stands, so there is nothing to join
// or paste). A file's line holds only bytes. It stops before anything else
// and leaves that to be read.
void copy_plain_run(MxContext& cx, bool& space) {
    InputFrame* f = cx.reader.cur;
    const mxc* p = f->buf.data();
    const RunChars& run = cx.reader.quenra ? kRunQuenra : kRunC;
    size_t i = f->pos;
    cx.output.comments_before = 0;
    RunOut out(cx, i, f->buf.size());
    for (;;) {
        const mxc c = p[i];
        switch (run.kind[c]) {
        case RK_BLANK:
            space = true;
            i++;
            continue;
        case RK_NAME: {
            size_t j = i + 1;
            uint32_t h = c;
            while (mx_ident_bytes.ident[p[j]]) h += p[j++];
            const size_t n = j - i;
            h += (uint32_t)n;
            if (!run.clean[p[j]] || n > cx.reader.ident_len || j > out.lim || macro_find_hashed(cx, p + i, n, h)) break;
            cx.table.depth = 0;  // as reading a name of the file does
            out.put(p, i, j, space, LK_IDENT);
            i = j;
            continue;
        }
        case RK_NUMBER: {
            const size_t j = plain_number_end(p, i);
            if (j == i || !run.clean[p[j]] || j > out.lim) break;
            out.put(p, i, j, space, LK_NUMBER);
            i = j;
            continue;
        }
        case RK_PUNCT:
            if (!run.clean[p[i + 1]] || i >= out.lim) break;
            out.put_char(c, space);
            i++;
            out.last = i;
            continue;
        default:
            break;
        }
        break;
    }
    cx.output.olen = (size_t)(out.o - cx.output.obuf);
    if (out.last) {
        cx.output.last_kind = out.kind;
        cx.output.last_char = p[out.last - 1];
    }
    f->pos = i;
}

// Whether the character c just read may start a run for copy_plain_run:
// read from a file line that nothing else is pending on.
bool plain_run_here(MxContext& cx, mxc c) {
    InputFrame* f = cx.reader.cur;
    return c < 256 && cx.reader.plain[c] && f && f->kind == FK_FILE && f == cx.output.out_file && f->pos > 0 &&
           f->buf[f->pos - 1] == c && !cx.reader.last_from_ahead && !cx.reader.in_asm && !cx.reader.raw &&
           !cx.output.crossed && !cx.reader.frame_crossed && cx.output.comment_q.empty() &&
           cx.reader.line <= cx.output.out_line && !quiet(cx);
}

}  // namespace

void line_marker(MxContext& cx) {
    if (quiet(cx)) return;
    put(cx, '\n');
    uint32_t line = cx.reader.line;
    if (cx.reader.in_asm) {
        out_text(cx, "#endasm\n");
        line--;
    }
    // "# " and the number, its digits made from the right
    char num[16];
    char* d = num + sizeof num;
    *--d = 0;
    do *--d = (char)('0' + line % 10);
    while (line /= 10);
    *--d = ' ';
    *--d = '#';
    out_text(cx, d);
    if (cx.reader.cur && cx.reader.cur->kind == FK_FILE) {
        const mxstr& name = cx.reader.cur->has_line_name ? cx.reader.cur->line_name : cx.reader.cur->name;
        if (!cx.output.marker_written || name != cx.output.last_marker_name) {
            put(cx, ' ');
            put(cx, '"');
            write_wide(cx, name.data(), name.size(), LK_NONE);
            put(cx, '"');
            cx.output.last_marker_name = name;
            cx.output.marker_written = true;
        }
    }
    if (cx.reader.in_asm) out_text(cx, "\n#asm");
    put(cx, '\n');
    cx.output.last_kind = LK_NONE;
    cx.reader.marker_needed = false;
}

void flush_pending(MxContext& cx, int pending) {
    if (!quiet(cx)) {
        bool marker;
        if (!cx.reader.marker_needed)
            marker = pending >= 5;
        else
            marker = pending > 4 || (cx.reader.cur && cx.reader.cur->kind == FK_FILE);
        if (marker) {
            line_marker(cx);
        } else {
            for (int i = 0; i < pending; i++) put(cx, '\n');
            cx.output.last_kind = LK_NONE;
        }
    }
    cx.reader.marker_needed = false;
}

namespace {

// The end of a source line: the comments still queued, the newline, and
// whether the next line must say where it comes from.
void finish_line(MxContext& cx, mxc c, bool q) {
    if (!q) {
        if (cx.output.pending_space && !cx.output.comment_q.empty()) put(cx, ' ');
        write_comments(cx, cx.output.comment_q.size());
        put(cx, '\n');
        cx.output.last_kind = LK_NONE;
    }
    if (c == '\n' && cx.reader.cur && cx.reader.cur->kind != FK_FILE) cx.reader.marker_needed = true;
    // A call whose ")" ended the line took in lines of the file that
    // no token after it has caught up with: the next line needs a marker.
    if (c == '\n' && cx.reader.cur && cx.reader.cur == cx.output.out_file && cx.reader.line != cx.output.out_line + 1)
        cx.reader.marker_needed = true;
    cx.reader.frame_crossed = false;
    cx.output.crossed = false;
}

// A name: a macro is expanded and its text read in turn (the character it
// leaves is returned to the loop); a name that ## joins with what follows
// is read again as the joined token; any other is written without its
// no-expand marks.
mxc write_name(MxContext& cx, mxc c, bool q) {
    mxc r = expand_name(cx, c);
    if (mx_class(r) != CC_IDENT) return r;
    if (paste_tokens(cx, cx.reader.tok.data(), cx.reader.tok_len)) return next_char(cx);
    size_t i = 0;
    while (i < cx.reader.tok_len && cx.reader.tok[i] == MX_NOEXPAND) i++;
    if (i < cx.reader.tok_len && !q) {
        begin_token(cx, cx.output.pending_space, cx.reader.tok[i]);
        write_wide(cx, cx.reader.tok.data() + i, cx.reader.tok_len - i, LK_IDENT);
        end_token(cx);
    }
    return next_char(cx);
}

// A number, or a lone "." (which is a punctuator to the spacing rules).
mxc write_number(MxContext& cx, mxc c, bool q) {
    mxstr& tok = cx.output.tok;
    tok.clear();
    scan_number(cx, c, tok);
    if (paste_tokens(cx, tok.data(), tok.size())) return next_char(cx);
    if (!q) {
        begin_token(cx, cx.output.pending_space, tok[0]);
        write_wide(cx, tok.data(), tok.size(), tok.size() == 1 && c == '.' ? LK_PUNCT : LK_NUMBER);
        end_token(cx);
    }
    return next_char(cx);
}

// A string or character constant.
mxc write_quoted(MxContext& cx, mxc c, bool q) {
    mxstr& tok = cx.output.tok;
    // the constant stands on the line where it begins, also when
    // spliced lines continue it
    if (!q) begin_token(cx, cx.output.pending_space, c);
    tok.clear();
    scan_quoted(cx, c, tok);
    if (!q) {
        write_wide(cx, tok.data(), tok.size(), LK_PUNCT);
        for (mxc x : tok)
            if (x == '\n') cx.output.out_line++;
        cx.output.last_char = '"';
        end_token(cx);
    }
    return next_char(cx);
}

// One punctuator character (a character past the byte range is dropped).
mxc write_punct(MxContext& cx, mxc c, bool q) {
    if (c > 255) return next_char(cx);
    if (paste_class(c) && paste_tokens(cx, &c, 1)) return next_char(cx);
    if (!q) {
        begin_token(cx, cx.output.pending_space, c);
        put(cx, (char)c);
        cx.output.last_kind = LK_PUNCT;
        cx.output.last_char = c;
        end_token(cx);
    }
    return next_char(cx);
}

// One token the long way, by its class; returns the character after it.
mxc write_token(MxContext& cx, mxc c, bool q) {
    int k = mx_class(c);
    cx.output.comments_before = cx.output.comment_q.size();
    if (k == CC_BLANK) {
        cx.output.pending_space = true;
        skip_blank_run(cx);
        return next_char(cx);
    }
    if (k == CC_IDENT) return write_name(cx, c, q);
    if (k == CC_DIGIT || c == '.') return write_number(cx, c, q);
    if (k == CC_QUOTE) return write_quoted(cx, c, q);
    return write_punct(cx, c, q);
}

}  // namespace

// A line of text: runs with nothing to expand are copied straight from the
// buffer, every other token goes the long way.
void process_line(MxContext& cx) {
    bool& space = cx.output.pending_space;
    space = false;
    cx.output.out_file = cx.reader.cur && cx.reader.cur->kind == FK_FILE ? cx.reader.cur : innermost_file(cx);
    cx.output.out_line = cx.reader.line;
    const bool q = quiet(cx);
    bool after_run = false;
    mxc c = next_char(cx);
    for (;;) {
        cx.output.crossed |= cx.reader.frame_crossed;
        cx.reader.frame_crossed = false;
        if (c == '\n' || c == 0) {
            finish_line(cx, c, q);
            return;
        }
        if (c == MX_ENDEXP || c == MX_PASTE) {
            c = next_char(cx);
            continue;
        }
        if (after_run) {
            after_run = false;  // c is where the run stopped: it goes the long way
        } else if (plain_run_here(cx, c)) {
            cx.reader.cur->pos--;
            copy_plain_run(cx, space);
            c = next_char(cx);
            after_run = true;
            continue;
        }
        c = write_token(cx, c, q);
    }
}

void output_loop(MxContext& cx) {
    int pending = 0, lead = 0;
    line_marker(cx);
    for (;;) {
        mxc c = next_char(cx);
        if (c == MX_ENDEXP) continue;
        if (mx_class(c) == CC_BLANK) {
            if (!cx.reader.in_asm) skip_blank_run(cx);
            else if (c != MX_PASTE) lead++;
            continue;
        }
        if (c == '#') {
            cx.reader.copy_comments = false;
            pending = do_directive(cx, pending);
            cx.reader.copy_comments = cx.run.keep_comments && cx.dirs.cond_true;
            lead = 0;
            continue;
        }
        if (c == '\n') {
            pending++;
            lead = 0;
            if (!cx.output.comment_q.empty() && !quiet(cx)) {
                // a line holding only comments keeps them on a line of its own
                flush_pending(cx, pending - 1);
                pending = 0;
                write_comments(cx, cx.output.comment_q.size());
                put(cx, '\n');
            }
            continue;
        }
        if (c == 0) break;
        guard_text(cx);
        if (!cx.dirs.cond_true) {
            unget_char(cx);
            skip_false_line(cx);
            pending++;
            lead = 0;
            continue;
        }
        flush_pending(cx, pending);
        pending = 0;
        unget_char(cx);
        if (cx.reader.quenra) asm_conditional_line(cx);
        if (!quiet(cx))
            for (; lead > 0; lead--) put(cx, ' ');
        lead = 0;
        cx.reader.frame_crossed = false;
        process_line(cx);
    }
    if (pending && !quiet(cx)) put(cx, '\n');
    if (cx.dirs.cond_depth > 0)
        alert_raise(100 /* "unterminated #if[n][def] block from line %d" */,
                    (int)cx.dirs.cond[cx.dirs.cond_depth - 1].line);
}
