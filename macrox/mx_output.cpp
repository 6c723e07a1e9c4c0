// The output loop of the preprocessor and its writer: blank-line and marker
// bookkeeping, one space per run of blanks, and a single blank wherever an
// expansion's text would otherwise run into its neighbour as another token.
#include "mx_output.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "alert.h"
#include "mx_directive.h"
#include "mx_guard.h"
#include "mx_macro.h"

RunSettings mx_run;

OutputState mx_output;

void output_reset() {
    mx_run = RunSettings{};
    mx_output = OutputState{};
}

namespace {

inline bool quiet() { return mx_run.dep_mode != DEP_NONE; }

}  // namespace

void out_flush() {
    size_t done = 0;
    while (done < mx_output.olen) {
        ssize_t n = write(1, mx_output.obuf + done, mx_output.olen - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            mx_output.write_failed = true;
            break;
        }
        done += (size_t)n;
    }
    mx_output.olen = 0;
}

bool out_failed() { return mx_output.write_failed; }

namespace {

inline void put(char c) {
    if (mx_output.olen == sizeof mx_output.obuf) out_flush();
    mx_output.obuf[mx_output.olen++] = c;
}

}  // namespace

void out_byte(char c) {
    if (quiet()) return;
    put(c);
    mx_output.last_kind = LK_NONE;
}

void out_text(const char* s) {
    if (quiet()) return;
    while (*s) put(*s++);
    mx_output.last_kind = LK_NONE;
}

// Comments kept by -C are queued as the reader meets them and written in
// their place among the tokens: a comment read while a token was being
// scanned follows that token.
void mx_out_comment_char(mxc c) {
    if (quiet() || c > 255) return;
    mx_output.comment_q.push_back((char)c);
}

namespace {

void count_lines(const char* s, size_t n);

void write_comments(size_t n) {
    if (n == 0) return;
    for (size_t i = 0; i < n; i++) put(mx_output.comment_q[i]);
    count_lines(mx_output.comment_q.data(), n);
    mx_output.comment_q.erase(0, n);
    mx_output.last_kind = LK_NONE;
}

// Whether a token beginning with c, written right after the last character,
// would be read together with it as a different token.
bool would_join(mxc c) {
    int k = mx_class(c);
    switch (mx_output.last_kind) {
    case LK_NONE:
        return false;
    case LK_IDENT:
        return k == CC_IDENT || k == CC_DIGIT;
    case LK_NUMBER:
        return k == CC_IDENT || k == CC_DIGIT || c == '.' ||
               ((c == '+' || c == '-') && (mx_output.last_char == 'e' || mx_output.last_char == 'E'));
    case LK_PUNCT:
        break;
    }
    switch (mx_output.last_char) {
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
void catch_up(bool& space) {
    InputFrame* f = mx_reader.cur;
    if (!f || f != mx_output.out_file || f->kind != FK_FILE || mx_reader.line <= mx_output.out_line) return;
    uint32_t n = mx_reader.line - mx_output.out_line;
    if (n <= 4) {
        for (uint32_t i = 0; i < n; i++) put('\n');
    } else {
        line_marker();
    }
    mx_output.out_line = mx_reader.line;
    space = false;
    mx_output.last_kind = LK_NONE;
}

void count_lines(const char* s, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (s[i] == '\n') mx_output.out_line++;
}

// Starts a token: one blank for a pending run of blanks, or where the token
// would join the text before it across an expansion boundary.
void begin_token(bool& space, mxc first) {
    catch_up(space);
    // the common case: no blank, no boundary, no comment waiting
    if (!space && !mx_output.crossed && mx_output.comment_q.empty()) return;
    if (space) {
        put(' ');
        mx_output.last_kind = LK_NONE;
    } else if (mx_output.crossed && would_join(first)) {
        put(' ');
    }
    size_t n =
        mx_output.comments_before < mx_output.comment_q.size() ? mx_output.comments_before : mx_output.comment_q.size();
    if (n) {
        write_comments(n);
        if (space) put(' ');
    }
    space = false;
    mx_output.crossed = false;
}

void end_token() { write_comments(mx_output.comment_q.size()); }

void write_wide(const mxc* s, size_t n, LastKind kind) {
    mxc last = 0;
    if (n <= sizeof mx_output.obuf) {
        // room for the whole text at once, then the bytes without a check each
        if (mx_output.olen + n > sizeof mx_output.obuf) out_flush();
        char* o = mx_output.obuf + mx_output.olen;
        for (size_t i = 0; i < n; i++) {
            mxc c = s[i];
            if (c > 255) continue;
            *o++ = (char)c;
            last = c;
        }
        mx_output.olen = (size_t)(o - mx_output.obuf);
        n = 0;
    }
    for (size_t i = 0; i < n; i++) {
        mxc c = s[i];
        if (c > 255) continue;
        put((char)c);
        last = c;
    }
    if (last) {
        mx_output.last_kind = kind;
        mx_output.last_char = last;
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
    RunOut(size_t from, size_t line_end) {
        enum : size_t { PAST = 17 };  // the blank pending before the run, and the bytes past a token
        if (mx_output.olen + (line_end - from) + PAST > sizeof mx_output.obuf) out_flush();
        o = mx_output.obuf + mx_output.olen;
        lim = from + (sizeof mx_output.obuf - PAST - mx_output.olen);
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
void copy_plain_run(bool& space) {
    InputFrame* f = mx_reader.cur;
    const mxc* p = f->buf.data();
    const RunChars& run = mx_reader.quenra ? kRunQuenra : kRunC;
    size_t i = f->pos;
    mx_output.comments_before = 0;
    RunOut out(i, f->buf.size());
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
            if (!run.clean[p[j]] || n > mx_reader.ident_len || j > out.lim || macro_find_hashed(p + i, n, h)) break;
            mx_table.depth = 0;  // as reading a name of the file does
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
    mx_output.olen = (size_t)(out.o - mx_output.obuf);
    if (out.last) {
        mx_output.last_kind = out.kind;
        mx_output.last_char = p[out.last - 1];
    }
    f->pos = i;
}

// Whether the character c just read may start a run for copy_plain_run:
// read from a file line that nothing else is pending on.
bool plain_run_here(mxc c) {
    InputFrame* f = mx_reader.cur;
    return c < 256 && mx_reader.plain[c] && f && f->kind == FK_FILE && f == mx_output.out_file && f->pos > 0 &&
           f->buf[f->pos - 1] == c && !mx_reader.last_from_ahead && !mx_reader.in_asm && !mx_reader.raw &&
           !mx_output.crossed && !mx_reader.frame_crossed && mx_output.comment_q.empty() &&
           mx_reader.line <= mx_output.out_line && !quiet();
}

}  // namespace

void line_marker() {
    if (quiet()) return;
    put('\n');
    uint32_t line = mx_reader.line;
    if (mx_reader.in_asm) {
        out_text("#endasm\n");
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
    out_text(d);
    if (mx_reader.cur && mx_reader.cur->kind == FK_FILE) {
        const mxstr& name = mx_reader.cur->has_line_name ? mx_reader.cur->line_name : mx_reader.cur->name;
        if (!mx_output.marker_written || name != mx_output.last_marker_name) {
            put(' ');
            put('"');
            write_wide(name.data(), name.size(), LK_NONE);
            put('"');
            mx_output.last_marker_name = name;
            mx_output.marker_written = true;
        }
    }
    if (mx_reader.in_asm) out_text("\n#asm");
    put('\n');
    mx_output.last_kind = LK_NONE;
    mx_reader.marker_needed = false;
}

void flush_pending(int pending) {
    if (!quiet()) {
        bool marker;
        if (!mx_reader.marker_needed)
            marker = pending >= 5;
        else
            marker = pending > 4 || (mx_reader.cur && mx_reader.cur->kind == FK_FILE);
        if (marker) {
            line_marker();
        } else {
            for (int i = 0; i < pending; i++) put('\n');
            mx_output.last_kind = LK_NONE;
        }
    }
    mx_reader.marker_needed = false;
}

void process_line() {
    bool& space = mx_output.pending_space;
    space = false;
    mx_output.out_file = mx_reader.cur && mx_reader.cur->kind == FK_FILE ? mx_reader.cur : innermost_file();
    mx_output.out_line = mx_reader.line;
    mxstr& tok = mx_output.tok;
    const bool q = quiet();
    bool after_run = false;
    mxc c = next_char();
    for (;;) {
        mx_output.crossed |= mx_reader.frame_crossed;
        mx_reader.frame_crossed = false;
        if (c == '\n' || c == 0) {
            if (!q) {
                if (space && !mx_output.comment_q.empty()) put(' ');
                write_comments(mx_output.comment_q.size());
                put('\n');
                mx_output.last_kind = LK_NONE;
            }
            if (c == '\n' && mx_reader.cur && mx_reader.cur->kind != FK_FILE) mx_reader.marker_needed = true;
            // A call whose ")" ended the line took in lines of the file that
            // no token after it has caught up with: the next line needs a marker.
            if (c == '\n' && mx_reader.cur && mx_reader.cur == mx_output.out_file &&
                mx_reader.line != mx_output.out_line + 1)
                mx_reader.marker_needed = true;
            mx_reader.frame_crossed = false;
            mx_output.crossed = false;
            return;
        }
        if (c == MX_ENDEXP || c == MX_PASTE) {
            c = next_char();
            continue;
        }
        if (after_run) {
            after_run = false;  // c is where the run stopped: it goes the long way
        } else if (plain_run_here(c)) {
            mx_reader.cur->pos--;
            copy_plain_run(space);
            c = next_char();
            after_run = true;
            continue;
        }
        int k = mx_class(c);
        mx_output.comments_before = mx_output.comment_q.size();
        if (k == CC_BLANK) {
            space = true;
            skip_blank_run();
            c = next_char();
            continue;
        }
        if (k == CC_IDENT) {
            mxc r = expand_name(c);
            if (mx_class(r) != CC_IDENT) {
                c = r;
                continue;
            }
            if (paste_tokens(mx_reader.tok.data(), mx_reader.tok_len)) {
                c = next_char();
                continue;
            }
            size_t i = 0;
            while (i < mx_reader.tok_len && mx_reader.tok[i] == MX_NOEXPAND) i++;
            if (i < mx_reader.tok_len && !q) {
                begin_token(space, mx_reader.tok[i]);
                write_wide(mx_reader.tok.data() + i, mx_reader.tok_len - i, LK_IDENT);
                end_token();
            }
            c = next_char();
            continue;
        }
        if (k == CC_DIGIT || c == '.') {
            tok.clear();
            scan_number(c, tok);
            if (paste_tokens(tok.data(), tok.size())) {
                c = next_char();
                continue;
            }
            if (!q) {
                begin_token(space, tok[0]);
                write_wide(tok.data(), tok.size(), tok.size() == 1 && c == '.' ? LK_PUNCT : LK_NUMBER);
                end_token();
            }
            c = next_char();
            continue;
        }
        if (k == CC_QUOTE) {
            // the constant stands on the line where it begins, also when
            // spliced lines continue it
            if (!q) begin_token(space, c);
            tok.clear();
            scan_quoted(c, tok);
            if (!q) {
                write_wide(tok.data(), tok.size(), LK_PUNCT);
                for (mxc x : tok)
                    if (x == '\n') mx_output.out_line++;
                mx_output.last_char = '"';
                end_token();
            }
            c = next_char();
            continue;
        }
        if (c > 255) {
            c = next_char();
            continue;
        }
        if (paste_class(c) && paste_tokens(&c, 1)) {
            c = next_char();
            continue;
        }
        if (!q) {
            begin_token(space, c);
            put((char)c);
            mx_output.last_kind = LK_PUNCT;
            mx_output.last_char = c;
            end_token();
        }
        c = next_char();
    }
}

void output_loop() {
    int pending = 0, lead = 0;
    line_marker();
    for (;;) {
        mxc c = next_char();
        if (c == MX_ENDEXP) continue;
        if (mx_class(c) == CC_BLANK) {
            if (!mx_reader.in_asm) skip_blank_run();
            else if (c != MX_PASTE) lead++;
            continue;
        }
        if (c == '#') {
            mx_reader.copy_comments = false;
            pending = do_directive(pending);
            mx_reader.copy_comments = mx_run.keep_comments && mx_dirs.cond_true;
            lead = 0;
            continue;
        }
        if (c == '\n') {
            pending++;
            lead = 0;
            if (!mx_output.comment_q.empty() && !quiet()) {
                // a line holding only comments keeps them on a line of its own
                flush_pending(pending - 1);
                pending = 0;
                write_comments(mx_output.comment_q.size());
                put('\n');
            }
            continue;
        }
        if (c == 0) break;
        guard_text();
        if (!mx_dirs.cond_true) {
            unget_char();
            skip_false_line();
            pending++;
            lead = 0;
            continue;
        }
        flush_pending(pending);
        pending = 0;
        unget_char();
        if (mx_reader.quenra) asm_conditional_line();
        if (!quiet())
            for (; lead > 0; lead--) put(' ');
        lead = 0;
        mx_reader.frame_crossed = false;
        process_line();
    }
    if (pending && !quiet()) put('\n');
    if (mx_dirs.cond_depth > 0)
        alert_raise(100 /* "unterminated #if[n][def] block from line %d" */,
                    (int)mx_dirs.cond[mx_dirs.cond_depth - 1].line);
}
