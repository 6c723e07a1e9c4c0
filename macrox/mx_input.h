// Character input of the preprocessor: one reader over a stack of input
// frames (source files, macro expansions, macro arguments, pushed-back text)
// that joins continued lines, replaces trigraphs, removes comments and keeps
// the line number; the token scanners and the shared work buffers sit on it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Every character is a 32-bit value: source bytes are 0..255, markers above.
typedef char32_t mxc;
typedef std::u32string mxstr;

enum : mxc {
    MX_STRINGIZE = 0x7F1C,  // body: the next parameter marker is stringised
    MX_NOEXPAND = 0x7F1D,   // before an identifier that must not expand again
    MX_PASTE = 0x7F1E,      // a ## of a body; classed as a blank
    MX_ENDEXP = 0x7F1F,     // returned once when an expansion frame is exhausted
    MX_PARAM0 = 0x7F7F,     // parameter marker of argument 0 (up to +32)
};

inline bool mx_is_param(mxc c) { return c >= MX_PARAM0 && c <= MX_PARAM0 + 32; }
inline bool mx_is_marker(mxc c) { return c == MX_NOEXPAND || c == MX_PASTE || c == MX_ENDEXP; }

// Character classes; the operator classes are the evaluator's operator codes.
enum : int8_t {
    CC_OTHER = 0,
    CC_DIGIT = 1,
    CC_IDENT = 2,
    CC_PLUS = 3,
    CC_MINUS = 4,
    CC_STAR = 5,
    CC_SLASH = 6,
    CC_PERCENT = 7,
    CC_AMP = 10,
    CC_PIPE = 11,
    CC_CARET = 12,
    CC_EQUAL = 13,
    CC_LESS = 15,
    CC_GREATER = 18,
    CC_QUEST = 21,
    CC_COLON = 22,
    CC_TILDE = 26,
    CC_BANG = 27,
    CC_LPAREN = 28,
    CC_RPAREN = 29,
    CC_QUOTE = 65,
    CC_DOT = 66,
    CC_BLANK = 67,
    CC_BACKSLASH = 68,
    CC_END = 69,
};

// clang-format off
inline constexpr int8_t mx_class_table[256] = {
    CC_END, 0, 0, 0, 0, 0, 0, 0, 0, CC_BLANK, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, CC_IDENT, 0, CC_BLANK,
    CC_BLANK, CC_BANG, CC_QUOTE, 0, CC_IDENT, CC_PERCENT, CC_AMP, CC_QUOTE,
    CC_LPAREN, CC_RPAREN, CC_STAR, CC_PLUS, 0, CC_MINUS, CC_DOT, CC_SLASH,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, CC_COLON, 0, CC_LESS, CC_EQUAL, CC_GREATER, CC_QUEST,
    0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, CC_BACKSLASH, 0, CC_CARET, 2,
    0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, CC_PIPE, 0, CC_TILDE, 0,
};
// clang-format on
inline int mx_class(mxc c) {
    if (c < 256) return mx_class_table[c];
    if (c == MX_PASTE) return CC_BLANK;
    if (c == MX_NOEXPAND) return CC_IDENT;
    return CC_OTHER;
}
// The bytes that continue an identifier (letters, digits, '_', '$').
struct IdentBytes {
    bool ident[256] = {};
    constexpr IdentBytes() {
        for (int c = 0; c < 256; c++) ident[c] = mx_class_table[c] == CC_IDENT || mx_class_table[c] == CC_DIGIT;
    }
};
inline constexpr IdentBytes mx_ident_bytes;
inline bool mx_identish(mxc c) { return c < 256 ? mx_ident_bytes.ident[c] : c == MX_NOEXPAND; }

struct MacroDef;

// The text buffer of a frame: growing it leaves the new elements unset,
// since a line or an expansion is written over them at once (a zero fill of
// every line read cost more than the reading), and setting its size is a
// store, so that the line reader can work on the raw array. The storage
// runs MX_BUF_SLACK elements past the capacity, so that a block of that
// many read from inside the text stays inside it.
enum : size_t { MX_BUF_SLACK = 16 };
#ifdef __SSE2__
// The 16 characters at p as bytes, a character over 255 as 0xFF: the bulk
// scans and copies take a frame's text a block at a time (which may read up
// to 15 characters past its end, inside the buffer's slack).
inline __m128i mx_narrow16(const mxc* p) {
    const __m128i* q = reinterpret_cast<const __m128i*>(p);
    const __m128i lo = _mm_packs_epi32(_mm_loadu_si128(q), _mm_loadu_si128(q + 1));
    const __m128i hi = _mm_packs_epi32(_mm_loadu_si128(q + 2), _mm_loadu_si128(q + 3));
    return _mm_packus_epi16(lo, hi);
}
#endif
class MxBuf {
public:
    MxBuf() = default;
    MxBuf(const MxBuf&) = delete;
    MxBuf& operator=(const MxBuf&) = delete;
    ~MxBuf() { std::free(p_); }
    mxc* data() { return p_; }
    const mxc* data() const { return p_; }
    const mxc* begin() const { return p_; }
    const mxc* end() const { return p_ + n_; }
    size_t size() const { return n_; }
    size_t capacity() const { return cap_; }
    bool empty() const { return n_ == 0; }
    mxc& operator[](size_t i) { return p_[i]; }
    mxc operator[](size_t i) const { return p_[i]; }
    mxc back() const { return p_[n_ - 1]; }
    void clear() { n_ = 0; }
    void pop_back() { n_--; }
    // The size becomes n; elements past the old size are left unset.
    void resize(size_t n) {
        if (n > cap_) grow(n);
        n_ = n;
    }
    void push_back(mxc c) {
        if (n_ == cap_) grow(n_ + 1);
        p_[n_++] = c;
    }
    void append(const mxc* s, size_t n) {
        if (n_ + n > cap_) grow(n_ + n);
        if (n) std::memcpy(p_ + n_, s, n * sizeof(mxc));
        n_ += n;
    }
    void assign(const mxc* s, size_t n) {
        n_ = 0;
        append(s, n);
    }
    // Gives the storage back (a buffer grown by a huge line or expansion).
    void release() {
        std::free(p_);
        p_ = nullptr;
        n_ = cap_ = 0;
    }

private:
    void grow(size_t need);
    mxc* p_ = nullptr;
    size_t n_ = 0, cap_ = 0;
};

enum FrameKind : uint8_t { FK_FILE, FK_EXPAND, FK_ARG, FK_TEXT };

// One open input. Frames come from a pool and keep their buffers' capacity,
// so pushing an expansion does not allocate once the pool is warm.
struct InputFrame {
    FrameKind kind = FK_TEXT;
    MxBuf buf;                // the text, NUL-terminated
    size_t pos = 0;           // next character
    uint32_t saved_line = 0;  // line number of this frame while one is above it
    int fd = -1;              // file frames: the open descriptor
    InputFrame* parent = nullptr;
    mxstr name;                 // file path or macro name
    MacroDef* macro = nullptr;  // expansion frames: the macro
    std::vector<mxstr> args;    // expansion frames: the call's arguments (nargs used)
    int nargs = 0;
    mxstr line_name;  // set by #line
    bool has_line_name = false;
    bool end_flag = false;          // expansion: the end marker has been returned
    bool charged = false;           // text of a dynamic macro: gives back a depth level when it ends
    uint64_t serial = 0;            // order of pushing, for telling frames pushed after a point
    MacroDef* arg_owner = nullptr;  // argument frames: whose argument this is
    // File frames: the read-ahead of the stream (MX_READ_SIZE bytes and a
    // block of 16 past them that the line scan may read).
    std::unique_ptr<char[]> rbuf;
    size_t rpos = 0, rlen = 0;
    bool at_eof = false;
    bool is_primary = false;
    // File frames pushed by #include: what the include guard detector
    // knows of the file so far (mx_guard.h).
    uint8_t guard = 0;           // its GuardPhase
    int guard_base = 0;          // the conditional depth the file was entered at
    int guard_deepest = 0;       // levels its own lines opened at most, above guard_base
    uint64_t guard_reports = 0;  // messages reported before the file was entered
    mxstr guard_macro;           // the name of its #ifndef
};

// The characters of a frame's buffer that next_char returns as they stand,
// in every frame and mode: all but the buffer's end, line ends, splices,
// comment openers, trigraph starts, \v, \f and \r; ';' is one of them
// unless it opens a comment (the assembler mode).
struct PlainChars {
    bool plain[256] = {};
    constexpr explicit PlainChars(bool semicolon) {
        for (int c = 1; c < 256; c++) plain[c] = true;
        for (unsigned char c : {'\n', '\v', '\f', '\r', '/', '?', '\\'}) plain[c] = false;
        plain[(unsigned char)';'] = semicolon;
    }
};
inline constexpr PlainChars mx_plain_c(true), mx_plain_quenra(false);

// ---- reader state ----------------------------------------------------------
// Everything the reader and its scanners change as they read, in one record.
struct ReaderState {
    InputFrame* cur = nullptr;                    // current frame, null at the end of all input
    InputFrame* primary = nullptr;                // the primary input's frame (kept until the end of the run)
    uint32_t line = 0;                            // line number of the current file
    bool raw = false;                             // raw mode: line counting only
    bool marker_needed = false;                   // the next output line needs a line marker
    bool frame_crossed = false;                   // a frame was entered or left since the last output character
    bool line_echoed = false;                     // the caret printer echoed the current line
    bool quenra = false;                          // ; starts a comment (set by reader_set_quenra)
    const bool* plain = mx_plain_c.plain;         // the characters next_char returns as they stand
    bool in_asm = false;                          // inside an #asm block: number tokens take in letters
    bool copy_comments = false;                   // comments go to the output as they are read (-C, not in directives)
    uint64_t frame_serial = 0;                    // serial of the last frame pushed
    std::string ahead;                            // text read ahead of the primary input (--include=)
    size_t ahead_pos = 0;                         // next character of the ahead text
    bool last_from_ahead = false;                 // the last character came from the ahead text (unget steps it back)
    bool suspend_params = false;                  // parameter markers are returned as they are, not pushed
    InputFrame* frame_pool = nullptr;             // ended frames kept for their buffers' capacity
    std::vector<mxc> tok = std::vector<mxc>(32);  // token buffer: the last identifier scanned, NUL-terminated
    size_t tok_len = 0;                           // characters in the token buffer
    uint32_t tok_hash = 0;                        // their macro table hash (macro_hash)
    mxstr tok_cut;                                // the characters of that identifier past its significant length
    size_t ident_len = 31;                        // significant identifier length (31..255)
    mxstr work;                                   // work buffer: directive texts, bodies, include names
};
extern ReaderState mx_reader;
// Releases every frame and the pool and starts a fresh reader (token buffer
// of 31 characters): the state of a new run.
void reader_reset();
// The assembler mode, where ';' starts a comment.
void reader_set_quenra(bool on);

// The output module takes the comments that the reader copies (-C).
void mx_out_comment_char(mxc c);

// ---- reading -----------------------------------------------------------------
mxc next_char_slow();
void unget_char_slow();

// The next character of the input, after splices, trigraphs and comments;
// 0 at the end of all input. Most characters and line ends are taken here
// at once.
inline mxc next_char() {
    InputFrame* f = mx_reader.cur;
    if (f && !f->end_flag && (f != mx_reader.primary || mx_reader.ahead_pos >= mx_reader.ahead.size())) {
        mxc c = f->buf[f->pos];
        if (c < 256 ? mx_reader.plain[c] : c < MX_PARAM0) {
            f->pos++;
            mx_reader.last_from_ahead = false;
            return c;
        }
        if (c == '\n') {
            f->pos++;
            mx_reader.last_from_ahead = false;
            if (f->kind == FK_FILE) mx_reader.line++;
            return c;
        }
    }
    return next_char_slow();
}
// What next_char would return next, when that is the buffer's character as
// it stands, without taking it (the reader is left as after reading it and
// stepping back); 0 when only reading can tell.
inline mxc peek_char() {
    InputFrame* f = mx_reader.cur;
    if (f && !f->end_flag && (f != mx_reader.primary || mx_reader.ahead_pos >= mx_reader.ahead.size())) {
        mxc c = f->buf[f->pos];
        if (c < 256 ? mx_reader.plain[c] : c < MX_PARAM0) {
            mx_reader.last_from_ahead = false;
            return c;
        }
    }
    return 0;
}
mxc next_nonblank();
// Steps back over the character just read.
inline void unget_char() {
    InputFrame* f = mx_reader.cur;
    if (f && !mx_reader.last_from_ahead && !f->end_flag && f->pos > 0) {
        f->pos--;
        if (f->kind == FK_FILE && f->buf[f->pos] == '\n') mx_reader.line--;
        return;
    }
    unget_char_slow();
}
// Passes over the blanks and tabs that follow in the current frame's
// buffer, as reading them one by one would (for where a run counts once).
void skip_blank_run();
void skip_line();
// skip_line for a line that a false conditional skips: quoted constants are
// read whole (to their closing quote or the line end), so that a comment
// opener inside one does not swallow the lines after it.
void skip_false_line();

// ---- frames ------------------------------------------------------------------
InputFrame* push_frame(FrameKind kind, const mxstr& name);
void push_text(const mxstr& text);
void push_text(const mxc* text, size_t n);
// Opens a source file for reading; -1 with errno set when it cannot be
// opened, EISDIR for a directory (which would otherwise read as empty).
int open_source(const std::string& path);
// Pushes a file frame over an open descriptor; the line number becomes 1.
InputFrame* push_file(int fd, const mxstr& name);
InputFrame* innermost_file();
// Releases every frame, the primary input's included, and the frame pool.
void mx_release_all();

// ---- scanners ----------------------------------------------------------------
void mx_alloc_token(size_t ident_len);
void scan_identifier(mxc c);
MacroDef* scan_macro_name(mxc c);

// Reads a number token beginning with c; each character goes to out.
void scan_number(mxc c, mxstr& out);
// Reads a quoted constant beginning with the quote q; characters go to out.
void scan_quoted(mxc q, mxstr& out);

// ---- work buffers -------------------------------------------------------------
void work_reset();
void work_put(mxc c);
enum : size_t { MX_WORK_SIZE = 32768, MX_MACRO_AREA = 65536, MX_EXPAND_SIZE = 10240, MX_READ_SIZE = 65536 };

// ---- conversions ---------------------------------------------------------------
std::string wide_to_narrow(const mxstr& s);
mxstr narrow_to_wide(const std::string& s);
