// Lexer: reads the preprocessed text line by line and turns it into tokens;
// follows line markers, hands pragma lines on, passes #asm blocks through as
// assembler records, keeps source lines for -S, and prints the source
// context of diagnostics.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct Symbol;
struct ParqSettings;
struct QualState;
struct EmitState;
struct SymState;
struct StmtState;
struct DepthState;
struct DeclState;
struct ProgramState;
struct PragmaState;
struct ConfigState;
struct FormatScanner;
struct IrqState;
struct AttribState;

// Token codes. Operator and leaf tokens carry their operator-table code.
enum : int {
    T_EOF = 1,
    T_SEMI = 2,
    T_RBRACE = 3,
    T_LBRACE = 4,
    T_SCLASS = 5,
    T_ELLIPSIS = 13,
    T_QUAL = 16,
    T_ASM = 20,
    T_BREAK = 22,
    T_CASE = 23,
    T_CONTINUE = 25,
    T_DEFAULT = 26,
    T_DO = 27,
    T_ELSE = 29,
    T_FOR = 33,
    T_GOTO = 34,
    T_IF = 35,
    T_RETURN = 39,
    T_SWITCH = 45,
    T_WHILE = 50,
    T_SBIT = 52,
    T_SFR = 53,
    T_SFR16 = 54,
    T_CONFIG = 55,
    T_ASMBLOCK = 56,
    T_ENDASM = 57,
    T_EXTENSION = 58,
    T_SECTION = 59,
    T_LPAREN = 65,
    T_RPAREN = 66,
    T_LBRACK = 68,
    T_RBRACK = 69,
    T_DOT = 70,
    T_ARROW = 71,
    T_IDENT = 119,
    T_ICONST = 120,
    T_STRING = 122,
    T_TYPE = 123,
    T_AT = 129,
    T_FCONST = 131,
    T_ITTYPE = 139,
    T_UNIQUEID = 140,
    T_ENUMLABEL = 141,
    T_ATTRIB = 142,
};

// Value of the last token.
struct LexValue {
    Symbol* lexid = nullptr;      // identifier
    uint64_t lexqual = 0;         // qualifier token
    uint32_t code = 0;            // storage class (5) or type keyword (123)
    uint64_t ival = 0;            // integer or character constant
    uint32_t itype = 0;           // its basic type code; float/double for 131
    const char* ftext = nullptr;  // floating constant as written (interned)
    std::string bytes;            // string literal bytes, no terminating zero
};
// One line kept for -S, with the position it was read at.
struct SourceLine {
    std::string text;
    const char* file;  // the name without its directories, as written
    uint32_t line;
    const char* path;  // the file as the lexer names it (interned): the key of `line`
};

// The run's other records as the lexer's record reaches them: they belong
// to the run, which binds them before the options are read (parq_bind), and
// a reset of the lexer keeps them.
struct LexBindings {
    // the run's settings (options and the pragmas that change them)
    ParqSettings* set = nullptr;
    QualState* quals = nullptr;  // the run's qualifier table, bound the same way
    EmitState* writer = nullptr;  // and the run's p-code writer
    SymState* syms = nullptr;     // and its symbol table
    StmtState* stmts = nullptr;   // and its statement reader's record
    DepthState* depths = nullptr;  // and its nesting counter
    DeclState* decl = nullptr;  // and its declaration reader's record
    ProgramState* program = nullptr;  // and its file level's record
    PragmaState* pragmas = nullptr;  // and its pragmas' record
    ConfigState* config = nullptr;  // and its configuration macro map
    FormatScanner* printf_scan = nullptr;  // and its printf format scanner
    IrqState* irq = nullptr;  // and its interrupt sources and specifiers
    AttribState* attrib = nullptr;  // and its attributes and sections
};

// Everything the lexer changes while it reads: the input and its line
// buffer, the position that messages and records report, the token pushed
// back, the -S line store and what the source-context printer has shown.
// One per run, a member of the run's record; every reader is handed it as
// its first parameter `ls`, and through its bindings the run's other
// records.
struct LexState : LexBindings {
    LexValue val;                        // value of the last token
    const char* file = "";               // current file, interned; "" for built-in text
    uint32_t line = 0;                   // current line in that file
    const char* linestart = nullptr;     // start of the current line in `buf`
    const char* pos = nullptr;           // next character to read in `buf`
    const char* input_name = "(stdin)";  // the input's name ("(stdin)" without one)
    const char* function = nullptr;      // function being parsed, null outside
    const char* section = nullptr;       // name of the latest __section specifier
    bool multibyte = false;              // double-byte characters in strings
    int pending = 0;                     // pushed-back token, 0 for none
    int pending_before = 0;              // a second one, returned before `pending`
    // Where the latest token began (a string literal joined over lines
    // starts on its first line).
    const char* token_file = "";
    uint32_t token_line = 0;

    FILE* in = nullptr;         // the preprocessed input
    FILE* xref = nullptr;       // the cross-reference file of -C the names read go to, null when none
    std::vector<char> buf;      // the line buffer, NUL after the line's end
    char* read_buf = nullptr;   // getline's buffer the line is read into
    size_t read_cap = 0;        // its size
    size_t line_len = 0;        // bytes of the current line
    bool at_eof = false;        // the input has ended
    bool in_asm_block = false;  // between #asm and #endasm
    unsigned ident_max = 31;    // significant length of identifiers (-N)
    std::string ident;          // scratch for the identifier being read

    std::vector<SourceLine> source_lines;  // -S lines not yet flushed
    bool current_kept = false;             // the current line is in `source_lines`

    std::string ctx_last_file;                // file of the last context header printed
    const char* ctx_last_function = nullptr;  // function named by that header
    bool ctx_header_done = false;             // a context header was printed
    std::string ctx_shown_file;               // file of the last source line shown
    uint32_t ctx_shown_line = 0;              // and its line number
    bool ctx_shown_any = false;               // some source line was shown
};

// Puts the lexer back in its start-up state (no input), still bound to the
// run's settings, qualifier table, writer and symbol table.
void lex_reset(LexState& ls);

// Resets the lexer onto a stream; `ident_len` is the significant length.
void lex_init(LexState& ls, FILE* input, const char* input_name, unsigned ident_len);
int next_token(LexState& ls);
// Pushes `token` back in front of the one already pending (two tokens of
// look-ahead, for a statement's label).
void lex_push_back(LexState& ls, int token);
int read_line(LexState& ls);
int peek_char(LexState& ls);
void flush_source_lines(LexState& ls, FILE* stream);
void print_source_context(LexState& ls, const char* line, const char* file);
void expect_token(LexState& ls, int token, const char* text);
void skip_to_recovery_point(LexState& ls, int token);
void skip_to_semicolon(LexState& ls);
const char* token_text(LexState& ls, int token);
uint32_t smallest_int_type(int64_t value);
// Reads an _asm block up to _endasm, writing its lines as assembler records.
void lex_asm_block(LexState& ls);
// The message module's pre-report hook.
void set_report_location(LexState& ls);
