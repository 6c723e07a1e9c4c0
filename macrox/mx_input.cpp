// Character input of the preprocessor: the frame stack, the line reader of
// source files, trigraphs, splices and comments, and the token scanners.
// A file frame holds one whole source line at a time, however long.
#include "mx_input.h"

#include <cerrno>
#include <algorithm>
#include <new>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "alert.h"
#include "mx_guard.h"
#include "mx_macro.h"


ReaderState mx_reader;

void MxBuf::grow(size_t need) {
    size_t cap = cap_ < 32 ? 64 : 2 * cap_;
    if (cap < need) cap = need;
    void* p = std::realloc(p_, (cap + MX_BUF_SLACK) * sizeof(mxc));
    if (!p) throw std::bad_alloc();
    p_ = static_cast<mxc*>(p);
    cap_ = cap;
}

namespace {

InputFrame* frame_alloc() {
    InputFrame* f = mx_reader.frame_pool;
    if (f) {
        mx_reader.frame_pool = f->parent;
    } else {
        f = new InputFrame;
    }
    f->pos = 0;
    f->saved_line = 0;
    f->fd = -1;
    f->parent = nullptr;
    f->macro = nullptr;
    f->has_line_name = false;
    f->end_flag = false;
    f->charged = false;
    f->arg_owner = nullptr;
    f->rpos = f->rlen = 0;
    f->at_eof = false;
    f->is_primary = false;
    f->guard = 0;
    return f;
}

void frame_free(InputFrame* f) {
    f->name.clear();
    f->line_name.clear();
    f->nargs = 0;
    if (f->buf.capacity() > 4 * MX_EXPAND_SIZE) f->buf.release();
    f->rbuf.reset();
    f->parent = mx_reader.frame_pool;
    mx_reader.frame_pool = f;
}

}  // namespace

InputFrame* push_frame(FrameKind kind, const mxstr& name) {
    InputFrame* f = frame_alloc();
    f->kind = kind;
    f->name = name;
    f->buf.clear();
    f->serial = ++mx_reader.frame_serial;
    f->parent = mx_reader.cur;
    if (mx_reader.cur) mx_reader.cur->saved_line = mx_reader.line;
    mx_reader.cur = f;
    mx_reader.frame_crossed = true;
    return f;
}

void push_text(const mxc* text, size_t n) {
    InputFrame* f = push_frame(FK_TEXT, mxstr());
    f->buf.resize(n + 1);
    if (n) memcpy(f->buf.data(), text, n * sizeof(mxc));
    f->buf[n] = 0;
}

void push_text(const mxstr& text) { push_text(text.data(), text.size()); }

int open_source(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

InputFrame* push_file(int fd, const mxstr& name) {
    InputFrame* f = push_frame(FK_FILE, name);
    f->fd = fd;
    f->rbuf.reset(new char[MX_READ_SIZE + 16]);
    f->buf.push_back(0);
    mx_reader.line = 1;
    return f;
}

InputFrame* innermost_file() {
    for (InputFrame* f = mx_reader.cur; f; f = f->parent)
        if (f->kind == FK_FILE) return f;
    return nullptr;
}

void mx_release_all() {
    while (mx_reader.cur) {
        InputFrame* f = mx_reader.cur;
        mx_reader.cur = f->parent;
        if (f->fd > 0) close(f->fd);
        f->fd = -1;
        if (!f->is_primary) frame_free(f);
    }
    if (mx_reader.primary) {
        if (mx_reader.primary->fd > 0) close(mx_reader.primary->fd);
        delete mx_reader.primary;
        mx_reader.primary = nullptr;
    }
    while (mx_reader.frame_pool) {
        InputFrame* f = mx_reader.frame_pool;
        mx_reader.frame_pool = f->parent;
        delete f;
    }
}

void reader_reset() {
    mx_release_all();
    mx_reader = ReaderState{};
}

namespace {

// Takes the bytes of s up to and including the first newline (at most n)
// into d as characters, 16 at a time where the processor has SSE2; returns
// the count taken and tells whether a newline ended it and whether a NUL
// byte was among them. Both buffers have room for 16 elements past n: the
// last block is read and written whole and only its first bytes count.
size_t take_line(mxc* d, const char* s, size_t n, bool& newline, bool& nul) {
    size_t i = 0;
#ifdef __SSE2__
    const __m128i z = _mm_setzero_si128(), lf = _mm_set1_epi8('\n');
    for (;;) {
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        __m128i lo = _mm_unpacklo_epi8(b, z), hi = _mm_unpackhi_epi8(b, z);
        __m128i* o = reinterpret_cast<__m128i*>(d + i);
        _mm_storeu_si128(o, _mm_unpacklo_epi16(lo, z));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(lo, z));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(hi, z));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(hi, z));
        unsigned lfs = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(b, lf));
        unsigned nuls = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(b, z));
        const size_t left = n - i;
        if (left < 16) {
            const unsigned valid = (1u << left) - 1;
            lfs &= valid;
            nuls &= valid;
        }
        if (lfs) {
            const unsigned k = (unsigned)__builtin_ctz(lfs) + 1;  // bytes through the newline
            if (nuls & ((1u << k) - 1)) nul = true;
            newline = true;
            return i + k;
        }
        if (nuls) nul = true;
        if (left <= 16) break;
        i += 16;
    }
    return n;
#else
    for (; i < n; i++) {
        d[i] = (unsigned char)s[i];
        if (s[i] == 0) nul = true;
        if (s[i] == '\n') {
            newline = true;
            return i + 1;
        }
    }
    return n;
#endif
}

// The bytes taken again one by one: a NUL byte would end the buffer's text
// and lose the rest of the line, so each is dropped alone. Returns the count
// kept; nul_at becomes where the first one was dropped.
size_t drop_nuls(mxc* d, const char* s, size_t n, size_t at, size_t& nul_at) {
    size_t kept = 0;
    for (size_t i = 0; i < n; i++) {
        if (s[i] == 0) {
            if (nul_at == SIZE_MAX) nul_at = at + kept;
            continue;
        }
        d[kept++] = (unsigned char)s[i];
    }
    return kept;
}

// Refills the read-ahead of a file frame; false at end of file.
bool refill(InputFrame* f) {
    if (f->at_eof) return false;
    ssize_t n;
    do n = read(f->fd, f->rbuf.get(), MX_READ_SIZE);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        // a failed read is not the end of the file
        const std::string name = wide_to_narrow(f->name);
        alert_fatal(414 /* "read error on \"%s\"" */, name.empty() ? "standard input" : name.c_str());
    }
    if (n == 0) {
        f->at_eof = true;
        return false;
    }
    f->rpos = 0;
    f->rlen = (size_t)n;
    return true;
}

// Reads the next line of a file frame into its buffer; false at end of file.
bool load_line(InputFrame* f) {
    size_t len = 0;               // characters of the line so far
    size_t nul_at = SIZE_MAX;     // where the first NUL byte of the line was dropped
    bool newline = false;
    while (!newline) {
        if (f->rpos == f->rlen && !refill(f)) break;
        const char* s = f->rbuf.get() + f->rpos;
        const size_t avail = std::min<size_t>(f->rlen - f->rpos, 1024);
        f->buf.resize(len + avail + 16);  // room for the last block, and the newline and end added below
        mxc* d = f->buf.data() + len;
        bool nul = false;
        const size_t take = take_line(d, s, avail, newline, nul);
        len += nul ? drop_nuls(d, s, take, len, nul_at) : take;
        f->rpos += take;
    }
    f->pos = 0;
    if (len == 0) {
        f->buf.resize(1);
        f->buf[0] = 0;
        return false;
    }
    mxc* b = f->buf.data();
    if (b[len - 1] != '\n') b[len++] = '\n';
    b[len] = 0;
    f->buf.resize(len + 1);
    mx_reader.line_echoed = false;
    if (nul_at != SIZE_MAX) {
        f->pos = nul_at;  // the caret goes under the character before the first one dropped
        alert_raise(1471 /* "null character(s) ignored" */);
        f->pos = 0;
    }
    return true;
}

// Leaves the current frame and returns to the one below.
void end_frame() {
    InputFrame* f = mx_reader.cur;
    if (f->kind == FK_EXPAND) {
        macro_release(f->macro);
    } else if (f->kind == FK_ARG) {
        if (f->arg_owner) f->arg_owner->activation++;
    } else if (f->charged) {
        macro_release(nullptr);
    } else if (f->kind == FK_FILE) {
        if (f->fd > 0) close(f->fd);
        f->fd = -1;
        if (f->parent) mx_reader.marker_needed = true;
        guard_leave(f);
    }
    mx_reader.cur = f->parent;
    if (mx_reader.cur) mx_reader.line = mx_reader.cur->saved_line;
    mx_reader.frame_crossed = true;
    if (!f->is_primary) frame_free(f);
}

// The buffer of the current frame when its characters may be taken in bulk:
// a frame that is not ending and not behind text still to be read ahead of
// it. Null otherwise (the caller then reads one character at a time).
InputFrame* bulk_frame() {
    InputFrame* f = mx_reader.cur;
    if (!f || f->end_flag) return nullptr;
    if (f == mx_reader.primary && mx_reader.ahead_pos < mx_reader.ahead.size()) return nullptr;
    return f;
}

// Comment text is passed over in bulk: in a file frame, the characters up
// to the next one the comment readers must see themselves (the line end,
// the buffer's end, a backslash, and in a block comment '*' and '/') are
// skipped without a call each, as next_char would return them in raw mode.
// Stop tables of the bulk scans over a file frame's line (whose characters
// are all bytes): a character the scan must leave to next_char.
struct StopTable {
    bool stop[256] = {};
    constexpr explicit StopTable(const char* chars) {
        stop[0] = true;
        for (; *chars; chars++) stop[(unsigned char)*chars] = true;
    }
    bool operator()(mxc c) const { return c > 255 || stop[c]; }
};
constexpr StopTable kBlockCommentStop("\n\\*/");
constexpr StopTable kLineCommentStop("\n\\");

// From p[i] of a file frame's line, the first block of 16 that holds the
// line's end or one of the bytes S, and where in it the first of them
// stands: the characters before it are none of them. (Without SSE2, i.)
template <char... S>
size_t skip_to_bytes(const mxc* p, size_t i) {
#ifdef __SSE2__
    const __m128i z = _mm_setzero_si128();
    for (;; i += 16) {
        const __m128i b = mx_narrow16(p + i);
        __m128i m = _mm_cmpeq_epi8(b, z);
        ((m = _mm_or_si128(m, _mm_cmpeq_epi8(b, _mm_set1_epi8(S)))), ...);
        const unsigned bits = (unsigned)_mm_movemask_epi8(m);
        if (bits) return i + (unsigned)__builtin_ctz(bits);
    }
#else
    return i;
#endif
}

void skip_comment_text(bool block) {
    InputFrame* f = bulk_frame();
    if (!f || f->kind != FK_FILE || mx_reader.copy_comments) return;
    const mxc* p = f->buf.data();
    size_t i = block ? skip_to_bytes<'\n', '\\', '*', '/'>(p, f->pos) : skip_to_bytes<'\n', '\\'>(p, f->pos);
    const StopTable& stop = block ? kBlockCommentStop : kLineCommentStop;
    while (!stop(p[i])) i++;
    f->pos = i;
}

// The length of the line at the start of s (avail bytes read) when it lies
// wholly inside a block comment: it has its newline, no NUL byte, and
// neither "*/" nor "/*"; 0 otherwise. s may be read 16 bytes past avail.
size_t comment_line_length(const char* s, size_t avail) {
    size_t i = 0;
#ifdef __SSE2__
    const __m128i z = _mm_setzero_si128(), lf = _mm_set1_epi8('\n'), star = _mm_set1_epi8('*');
    for (; i < avail; i += 16) {
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const size_t left = avail - i;
        unsigned in = left < 16 ? (1u << left) - 1 : 0xFFFFu;  // the bytes read
        const unsigned lfs = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(b, lf)) & in;
        if (lfs) in = (lfs & -lfs) * 2 - 1;  // through the newline
        if ((unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(b, z)) & in) return 0;
        for (unsigned st = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(b, star)) & in; st; st &= st - 1) {
            const size_t at = i + (unsigned)__builtin_ctz(st);
            if ((at > 0 && s[at - 1] == '/') || s[at + 1] == '/') return 0;
        }
        if (lfs) return i + (unsigned)__builtin_ctz(lfs) + 1;
    }
#else
    for (; i < avail; i++) {
        const char c = s[i];
        if (c == 0) return 0;
        if (c == '*' && ((i > 0 && s[i - 1] == '/') || (i + 1 < avail && s[i + 1] == '/'))) return 0;
        if (c == '\n') return i + 1;
    }
#endif
    return 0;
}

// Inside a block comment whose line has been read to its end: the lines that
// follow and lie wholly inside the comment are passed over in the read-ahead
// bytes without being loaded, as reading them would (the line count goes on;
// nothing else such a line holds has an effect in a comment).
void skip_comment_lines(InputFrame* f) {
    uint32_t skipped = 0;
    for (;;) {
        if (f->rpos == f->rlen && !refill(f)) break;
        const size_t n = comment_line_length(f->rbuf.get() + f->rpos, f->rlen - f->rpos);
        if (n == 0) break;
        f->rpos += n;
        skipped++;
    }
    if (skipped == 0) return;
    mx_reader.line += skipped;
    mx_reader.line_echoed = false;
}

const char trigraph_from[] = "=(/)'<!>-";
const char trigraph_to[] = "#[\\]^{|}~";

// The rest of a block comment after its opening "/*"; false at end of input.
bool block_comment() {
    InputFrame* start = mx_reader.cur;
    bool was_raw = mx_reader.raw;
    mx_reader.raw = true;
    if (mx_reader.copy_comments) {
        mx_out_comment_char('/');
        mx_out_comment_char('*');
    }
    for (;;) {
        skip_comment_text(true);
        mxc d = next_char();
        if (d == 0) {
            mx_reader.raw = was_raw;
            alert_raise(139 /* "end of file in comment" */);
            return false;
        }
        if (mx_reader.copy_comments) mx_out_comment_char(d);
        if (d == '*') {
            mxc e = next_char();
            if (e == '/') {
                if (mx_reader.copy_comments) mx_out_comment_char('/');
                break;
            }
            unget_char();
        } else if (d == '/') {
            mxc e = next_char();
            if (e == '*') alert_raiseOnce(179 /* "nested comments" */);
            unget_char();
        } else if (d == '\n') {
            if (!mx_reader.copy_comments) {
                mx_reader.marker_needed = true;
                InputFrame* f = bulk_frame();
                if (f && f->kind == FK_FILE && f->buf[f->pos] == 0) skip_comment_lines(f);
            }
        } else if (d == '\\' && mx_reader.cur && mx_reader.cur->buf[mx_reader.cur->pos] == '\n') {
            if (!mx_reader.copy_comments) mx_reader.marker_needed = true;
        }
    }
    mx_reader.raw = was_raw;
    if (mx_reader.cur != start) alert_raise(180 /* "unterminated comment in included file" */);
    return true;
}

// The rest of a line comment; the newline that ends it is returned.
mxc line_comment(mxc first) {
    bool was_raw = mx_reader.raw;
    mx_reader.raw = true;
    if (mx_reader.copy_comments) {
        mx_out_comment_char(first);
        if (first == '/') mx_out_comment_char('/');
    }
    for (;;) {
        skip_comment_text(false);
        mxc d = next_char();
        if (d == 0) {
            mx_reader.raw = was_raw;
            return '\n';
        }
        if (d == '\n') {
            mx_reader.raw = was_raw;
            return '\n';
        }
        if (d == '\\' && mx_reader.cur) {
            size_t i = mx_reader.cur->pos;
            while (mx_reader.cur->buf[i] == '\r') i++;
            if (mx_reader.cur->buf[i] == '\n') {
                if (mx_reader.copy_comments) mx_out_comment_char(d);
                continue;
            }
        }
        if (mx_reader.copy_comments) mx_out_comment_char(d);
    }
}

}  // namespace

namespace {

// The backslash just read from f (at its position minus one) joins its line
// with the next when only blanks and carriage returns stand between it and
// the newline (blanks draw warning 1342); true when it did.
bool splice(InputFrame* f) {
    size_t i = f->pos;
    bool blanks = false;
    for (;;) {
        mxc d = f->buf[i];
        if (d == ' ' || d == '\t' || d == 0x1F) {
            blanks = true;
            i++;
        } else if (d == '\r') {
            i++;
        } else {
            break;
        }
    }
    if (f->buf[i] != '\n') return false;
    if (blanks) alert_raise(1342 /* "whitespace after \"\\\"" */);
    f->pos = i + 1;
    if (f->kind == FK_FILE) mx_reader.line++;
    mx_reader.marker_needed = true;
    return true;
}

// Inside a quoted constant, which is read raw: a backslash-newline of the
// file is joined as everywhere else, so the constant goes on on the next line.
bool splice_in_constant() {
    InputFrame* f = mx_reader.cur;
    return f && f->kind == FK_FILE && !mx_reader.last_from_ahead && f->pos > 0 && splice(f);
}

}  // namespace

void reader_set_quenra(bool on) {
    mx_reader.quenra = on;
    mx_reader.plain = on ? mx_plain_quenra.plain : mx_plain_c.plain;
}

mxc next_char_slow() {
    for (;;) {
        InputFrame* f = mx_reader.cur;
        if (!f) return 0;
        if (f == mx_reader.primary && mx_reader.ahead_pos < mx_reader.ahead.size()) {
            mx_reader.last_from_ahead = true;
            return (unsigned char)mx_reader.ahead[mx_reader.ahead_pos++];
        }
        mx_reader.last_from_ahead = false;
        if (f->end_flag) {
            end_frame();
            continue;
        }
        mxc c = f->buf[f->pos];
        if (c == 0) {
            if (f->kind == FK_FILE) {
                if (!load_line(f)) {
                    end_frame();
                    continue;
                }
                // the first character of the line, when it stands as it is
                const mxc d = f->buf[0];
                if (mx_reader.plain[d]) {
                    f->pos = 1;
                    return d;
                }
                continue;
            }
            if (f->kind == FK_EXPAND) {
                f->end_flag = true;
                return MX_ENDEXP;
            }
            end_frame();
            continue;
        }
        f->pos++;
        if (c >= MX_PARAM0 && !mx_reader.suspend_params && mx_is_param(c)) {
            push_argument((int)(c - MX_PARAM0));
            continue;
        }
        if (f->kind == FK_FILE) {
            if (c == '?' && !mx_reader.raw && f->buf[f->pos] == '?') {
                mxc t = f->buf[f->pos + 1];
                const char* p = t < 128 && t ? strchr(trigraph_from, (int)t) : nullptr;
                if (p) {
                    alert_raiseOnce(1470 /* "trigraph sequence \"??%c\" replaced" */, (int)t);
                    f->pos += 2;
                    c = (unsigned char)trigraph_to[p - trigraph_from];
                    f->buf[f->pos - 1] = c;
                }
            } else if (c == '\n') {
                mx_reader.line++;
                return c;
            }
        }
        if (mx_reader.raw) return c;
        switch (c) {
        case '/': {
            mxc d = f->buf[f->pos];
            if (d == '*') {
                f->pos++;
                if (!block_comment()) return 0;
                InputFrame* g = mx_reader.cur;
                mxc n = g ? g->buf[g->pos] : 0;
                if (n == '\n' || n == '\r' || mx_class(n) == CC_BLANK) continue;
                if (g && g->pos > 0) g->buf[g->pos - 1] = ' ';
                return ' ';
            }
            if (d == '/') {
                f->pos++;
                return line_comment('/');
            }
            return c;
        }
        case ';':
            if (mx_reader.quenra) return line_comment(';');
            return c;
        case '\\':
            if (!splice(f)) return c;
            continue;
        case '\v':
        case '\f':
            f->buf[f->pos - 1] = ' ';
            return ' ';
        case '\r':
            continue;
        default:
            return c;
        }
    }
}

mxc next_nonblank() {
    for (;;) {
        mxc c = next_char();
        if (c == MX_ENDEXP || mx_class(c) == CC_BLANK) continue;
        return c;
    }
}

void skip_blank_run() {
    // blanks and tabs come out of next_char unchanged in every frame and mode
    InputFrame* f = bulk_frame();
    if (!f) return;
    const mxc* p = f->buf.data();
    size_t i = f->pos;
#ifdef __SSE2__
    // 16 at a time: the text ends in a 0, which stops the scan in its block
    const __m128i sp = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t');
    for (;; i += 16) {
        const __m128i b = mx_narrow16(p + i);
        const unsigned blank = (unsigned)_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(b, sp), _mm_cmpeq_epi8(b, tab)));
        if (blank != 0xFFFFu) {
            i += (unsigned)__builtin_ctz(~blank);
            break;
        }
    }
#else
    while (p[i] == ' ' || p[i] == '\t') i++;
#endif
    f->pos = i;
}

void unget_char_slow() {
    InputFrame* f = mx_reader.cur;
    if (!f) return;
    if (mx_reader.last_from_ahead) {
        mx_reader.last_from_ahead = false;
        mx_reader.ahead_pos--;
        return;
    }
    if (f->end_flag) {
        f->end_flag = false;
        return;
    }
    if (f->pos == 0) alert_fatal(159 /* "too many calls to unget()" */);
    f->pos--;
    if (f->kind == FK_FILE && f->buf[f->pos] == '\n') mx_reader.line--;
}

void skip_line() {
    for (;;) {
        mxc c = next_char();
        if (c == '\n' || c == 0) return;
    }
}

namespace {

// The characters of a file frame with which next_char may do more than
// return them (outside raw mode): the line and buffer ends, splices,
// comments, trigraphs, the characters it rewrites or drops, and the quotes
// a skipped line must follow.
constexpr StopTable kPlainStop("\n\\/;?'\"\v\f\r");

}  // namespace

void skip_false_line() {
    mxstr quoted;
    for (;;) {
        // the characters of a skipped line that next_char would return
        // unchanged (and that are no quotes) are passed over in bulk
        InputFrame* f = bulk_frame();
        if (f && f->kind == FK_FILE && !mx_reader.raw) {
            const mxc* p = f->buf.data();
            size_t i = f->pos;
            while (!kPlainStop(p[i])) i++;
            f->pos = i;
        }
        mxc c = next_char();
        if (c == '\n' || c == 0) return;
        if (mx_class(c) == CC_QUOTE) {
            quoted.clear();
            scan_quoted(c, quoted);
        }
    }
}

// ---- scanners ------------------------------------------------------------------
void mx_alloc_token(size_t ident_len) {
    mx_reader.ident_len = ident_len;
    mx_reader.tok.assign(ident_len + 1, 0);
    mx_reader.tok_len = 0;
}

void scan_identifier(mxc c) {
    ReaderState& r = mx_reader;
    mxc* tok = r.tok.data();
    const size_t lim = r.ident_len;
    size_t len = 1;
    uint32_t sum = c;
    tok[0] = c;
    r.tok_cut.clear();
    for (;;) {
        // letters, digits, '_' and '$' come out of next_char unchanged in
        // every frame and mode: a run of them is taken in bulk
        if (InputFrame* f = bulk_frame()) {
            const mxc* p = f->buf.data() + f->pos;
            size_t n = 0;
            while (p[n] < 256 && mx_ident_bytes.ident[p[n]]) n++;
            const size_t take = std::min(n, lim - len);
            for (size_t i = 0; i < take; i++) {
                tok[len + i] = p[i];
                sum += p[i];
            }
            len += take;
            if (n > take) r.tok_cut.append(p + take, n - take);
            f->pos += n;
        }
        // what ends the name is mostly seen without reading it
        mxc e = peek_char();
        if (e && !mx_identish(e)) break;
        mxc d = next_char();
        if (!mx_identish(d)) {
            unget_char();
            break;
        }
        if (len < lim) {
            tok[len++] = d;
            sum += d;
        } else {
            r.tok_cut.push_back(d);
        }
    }
    tok[len] = 0;
    r.tok_len = len;
    r.tok_hash = sum + (uint32_t)len;
}

namespace {

inline bool is_digit(mxc c) { return c >= '0' && c <= '9'; }
inline bool is_xdigit(mxc c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline bool is_letter(mxc c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

void scan_number(mxc c, mxstr& out) {
    out.push_back(c);
    bool hex = false, dot = false, expo = false;
    mxc d;
    if (c == '.') {
        d = next_char();
        if (!is_digit(d)) {
            unget_char();
            return;
        }
        out.push_back(d);
        dot = true;
    } else if (c == '0') {
        d = next_char();
        if (d == 'x' || d == 'X') {
            hex = true;
            out.push_back(d);
        } else if (d == 'b' || d == 'B') {
            out.push_back(d);
        } else {
            unget_char();
        }
    }
    for (;;) {
        // a run of digits is taken in bulk (digits come out of next_char
        // as they stand)
        if (InputFrame* f = bulk_frame()) {
            const mxc* p = f->buf.data();
            size_t i = f->pos, j = i;
            while (is_digit(p[j]) || (hex && is_xdigit(p[j]))) j++;
            out.append(p + i, j - i);
            f->pos = j;
        }
        d = next_char();
        if (is_digit(d) || (hex && is_xdigit(d))) {
            out.push_back(d);
        } else if (d == '.' && !hex && !dot && !expo) {
            out.push_back(d);
            dot = true;
        } else if ((d == 'e' || d == 'E') && !hex && !expo) {
            out.push_back(d);
            expo = true;
            mxc s = next_char();
            if (s == '+' || s == '-')
                out.push_back(s);
            else
                unget_char();
        } else if (mx_reader.in_asm && is_letter(d)) {
            out.push_back(d);
        } else {
            break;
        }
    }
    if (!dot && !expo) {
        bool u = false, l = false;
        for (;;) {
            if (!u && (d == 'u' || d == 'U')) {
                u = true;
            } else if (!l && (d == 'l' || d == 'L')) {
                l = true;
            } else {
                break;
            }
            out.push_back(d);
            d = next_char();
        }
    } else if (d == 'l' || d == 'L') {
        out.push_back(d);
        d = next_char();
    }
    if (d != 0) unget_char();
}

void scan_quoted(mxc q, mxstr& out) {
    out.push_back(q);
    bool was_raw = mx_reader.raw;
    mx_reader.raw = true;
    for (;;) {
        mxc d = next_char();
        if (d == '\\' && splice_in_constant()) continue;
        if (d == q) {
            out.push_back(d);
            break;
        }
        if (d == 0) break;
        if (d == '\n' || d == MX_ENDEXP) {
            unget_char();
            break;
        }
        out.push_back(d);
        if (d == '\\') {
            mxc e = next_char();
            while (e == '\\' && splice_in_constant()) e = next_char();
            if (e == 0) break;
            if (e == MX_ENDEXP) {
                unget_char();
                break;
            }
            out.push_back(e);
        }
    }
    mx_reader.raw = was_raw;
}

// ---- work buffer -----------------------------------------------------------------
void work_reset() { mx_reader.work.clear(); }

void work_put(mxc c) {
    if (mx_reader.work.size() >= MX_WORK_SIZE - 1)
        alert_fatal(156 /* "work buffer \"%s\" overflow" */, wide_to_narrow(mx_reader.work).c_str());
    mx_reader.work.push_back(c);
}

std::string wide_to_narrow(const mxstr& s) {
    std::string r;
    r.reserve(s.size());
    for (mxc c : s)
        if (c < 256) r.push_back((char)c);
    return r;
}

mxstr narrow_to_wide(const std::string& s) {
    mxstr r;
    r.reserve(s.size());
    for (unsigned char c : s) r.push_back(c);
    return r;
}
