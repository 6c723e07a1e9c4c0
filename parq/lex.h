// Lexer: reads the preprocessed text line by line and turns it into tokens;
// follows line markers, hands pragma lines on, passes #asm blocks through as
// assembler records, keeps source lines for -S, and prints the source
// context of diagnostics.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct Symbol;

// Token codes. Operator and leaf tokens carry their operator-table code.
enum : int {
    T_EOF = 1, T_SEMI = 2, T_RBRACE = 3, T_LBRACE = 4, T_SCLASS = 5, T_ELLIPSIS = 13,
    T_QUAL = 16, T_ASM = 20, T_BREAK = 22, T_CASE = 23, T_CONTINUE = 25, T_DEFAULT = 26,
    T_DO = 27, T_ELSE = 29, T_FOR = 33, T_GOTO = 34, T_IF = 35, T_RETURN = 39,
    T_SWITCH = 45, T_WHILE = 50, T_SBIT = 52, T_SFR = 53, T_SFR16 = 54, T_CONFIG = 55,
    T_ASMBLOCK = 56, T_ENDASM = 57, T_EXTENSION = 58, T_SECTION = 59,
    T_LPAREN = 65, T_RPAREN = 66, T_LBRACK = 68, T_RBRACK = 69, T_DOT = 70, T_ARROW = 71,
    T_IDENT = 119, T_ICONST = 120, T_STRING = 122, T_TYPE = 123, T_AT = 129, T_FCONST = 131,
    T_ITTYPE = 139, T_UNIQUEID = 140, T_ENUMLABEL = 141, T_ATTRIB = 142,
};

// Value of the last token.
struct LexValue {
    Symbol* lexid = nullptr;   // identifier
    uint64_t lexqual = 0;      // qualifier token
    uint32_t code = 0;         // storage class (5) or type keyword (123)
    uint64_t ival = 0;         // integer or character constant
    uint32_t itype = 0;        // its basic type code; float/double for 131
    const char* ftext = nullptr;  // floating constant as written (interned)
    std::string bytes;         // string literal bytes, no terminating zero
};
extern LexValue lexval;

// Position shared with the message module.
extern const char* lex_file;       // interned; "" for built-in text
extern uint32_t lex_line;
extern const char* lex_linestart;
extern const char* lex_pos;
extern const char* lex_input_name;  // the input's name ("(stdin)" without one)
extern const char* lex_function;    // function being parsed, null outside
extern const char* lex_section;     // name of the latest __section specifier
extern bool lex_multibyte;          // double-byte characters in strings
extern int lex_pending;             // pushed-back token, 0 for none
// Where the latest token began (a string literal joined over lines starts
// on its first line).
extern const char* lex_token_file;
extern uint32_t lex_token_line;

// Resets the lexer onto a stream; `ident_len` is the significant length.
void lex_init(FILE* input, const char* input_name, unsigned ident_len);
int next_token();
int read_line();
int peek_char();
void flush_source_lines(FILE* stream);
void print_source_context(const char* line, const char* file);
void expect_token(int token, const char* text);
void skip_to_recovery_point(int token);
void skip_to_semicolon();
const char* token_text(int token);
uint32_t smallest_int_type(int64_t value);
// Reads an _asm block up to _endasm, writing its lines as assembler records.
void lex_asm_block();
// The message module's pre-report hook.
void set_report_location();
