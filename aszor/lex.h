// Source input and the lexer: the stack of sources (the command-line files
// read as one text, include files, macro bodies and argument texts), line
// reading with the per-line markers, the include-file search, and the token
// function with its grammar-driven modes, numbers in every radix form,
// strings, comments and macro arguments.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "asmctx.h"
#include "expr.h"

struct asm_sym;

// Kinds of a stacked source.
enum : uint32_t { SRC_FILE = 0, SRC_BODY = 1, SRC_ARG = 2 };

// Lexer modes set by the grammar.
enum : int {
    LM_NORMAL = 0,
    LM_OPT = 3,
    LM_LIST = 4,
    LM_PROCESSOR = 5,
    LM_WORD = 6,      // words are strings (CONFIG)
    LM_WORD2 = 10,    // words are strings (FNCONF)
    LM_ASMOPT = 11,
    LM_DEBUGSRC = 12,
};

// Tokens of the lexer's own (the keyword tokens come from the tables).
enum : int {
    TK_EOF = -1,
    TK_COMMA = 263,
    TK_EOL = 351,
    TK_COLON = 362,
    TK_HASH = 387,
    TK_DOLLAR = 388,
    TK_INC = 390,
    TK_DEC = 391,
    TK_STRING = 405,
    TK_COMMENT = 406,
    TK_AND = 407,
    TK_BITOP = 408,
    TK_NOT = 409,
    TK_EQUALS = 410,
    TK_REL = 411,
    TK_MINUS = 412,
    TK_PLUS = 413,
    TK_SHIFT = 414,
    TK_STAR = 415,
    TK_DIV = 416,
    TK_FSR = 392,
    TK_TLAB_FWD = 420,
    TK_TLAB_BACK = 421,
    TK_INTEGER = 422,
    TK_LBRACK = 423,
    TK_RBRACK = 424,
    TK_LPAREN = 425,
    TK_RPAREN = 426,
    TK_IDENT = 427,
    TK_FLOAT = 428,
};

struct InputSrc {
    uint32_t kind;          // SRC_*
    FILE* fp;               // SRC_FILE
    const char* text;       // SRC_BODY, SRC_ARG
    size_t pos;             // read position in text
    uint32_t saved_file_line;  // per-file line of the source below
    int64_t saved_line;     // current line of the source below
    uint64_t saved_cline;   // its high-level line
    bool saved_listing;     // its listing switch
    const char* name;       // file name
    uint64_t saved_offset;  // its offset of the next line
    uint64_t offset;        // bytes read so far (SRC_FILE)
    char* buf;              // SRC_FILE: read-ahead of LEX_READ_AHEAD bytes
    size_t buf_len;         // bytes in buf
    size_t buf_pos;         // the next of them
};

struct LexState {
    LexState() = default;
    ~LexState();  // closes the files still open
    LexState(const LexState&) = delete;
    LexState& operator=(const LexState&) = delete;

    std::vector<InputSrc> stack;     // top: the source being read
    std::string line;                // the current line, ending in its end character
    size_t pos = 0;                  // next character of the line
    uint32_t file_line = 0;          // per-file line counter
    unsigned radix = 10;             // default radix
    unsigned radix_stack = 0;        // the one pushed radix, 0 when none
    bool hash_radix = false;         // the radix was pushed by "#" for this line
    std::string text;                // the token text of the last word, number or string
    asm_val value{};                 // the token value
    int pushed = TK_EOF;             // one pushed-back token
    bool has_pushed = false;
    asm_val pushed_value{};
    int mode = LM_NORMAL;            // set by the grammar
    uint32_t name_kind = 0;          // 0x100 psect names, 0x8000 class names expected
    std::vector<std::string> files;  // command-line sources
    size_t next_file = 0;            // the next one to read
    bool expand = true;              // the EXPAND listing control
    bool ended = false;              // all input read
    uint32_t include_depth = 0;      // include files open
};

// The sources named on the command line, read one after another.
void lex_set_files(LexState& st, const std::vector<std::string>& files);
int asm_yylex(AsmCtx& cx);
// The next character of the input (TK_EOF at its end) and the one that
// follows without taking it; a parameter marker is replaced by its text
// first. A plain character of the current line is answered at once.
int lex_getc_slow(AsmCtx& cx);
int lex_peek_slow(AsmCtx& cx);
inline int lex_getc(AsmCtx& cx) {
    LexState& st = cx.lex;
    if (st.pos < st.line.size()) {
        const int c = static_cast<unsigned char>(st.line[st.pos]);
        if (c != 0x7F) {
            ++st.pos;
            return c;
        }
    }
    return lex_getc_slow(cx);
}
inline int lex_peek(AsmCtx& cx) {
    const LexState& st = cx.lex;
    if (st.pos < st.line.size()) {
        const int c = static_cast<unsigned char>(st.line[st.pos]);
        if (c != 0x7F) return c;
    }
    return lex_peek_slow(cx);
}
std::string lex_rest_of_line(const LexState& st);
void lex_skip_line(LexState& st);
// Whether the current line has been read to and including its end.
bool lex_line_done(const LexState& st);
void lex_unget_token(LexState& st, int token);
int lex_take_pushed_token(LexState& st);
// The next macro argument of the line; false when there is none.
bool lex_macro_arg(AsmCtx& cx, std::string* out);
int input_push_file(AsmCtx& cx, const char* name);
void input_push_text(AsmCtx& cx, const char* text, uint32_t flags);
int input_pop(AsmCtx& cx);
void radix_push(LexState& st, unsigned radix);
void radix_pop(LexState& st);
bool radix_pushed(const LexState& st);
const char* next_source_file(LexState& st);
// Bounds on nested sources: an include or expansion past them is refused.
enum : uint32_t { LEX_MAX_INCLUDES = 200, LEX_MAX_SOURCES = 20000 };
// Bytes of a source file read at once.
enum : size_t { LEX_READ_AHEAD = 32768 };
