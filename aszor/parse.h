// The statement grammar's state and the actions of its statements: labels,
// instructions with their operand forms, expressions, and the psect,
// symbol, placement, data, conditional, include, message, macro and
// source-position directives.
#pragma once

#include <cstdint>
#include <vector>

#include "asmctx.h"
#include "expr.h"

struct DevState;
struct KwState;
struct SymState;
struct asm_data;
struct asm_node;
struct asm_sym;

struct ParseState {
    asm_node* last = nullptr;      // the node most recently made
    uint32_t node_flags = 0;       // or-ed into every new node (OP_SWITCH, optimisation off)
    uint32_t callstack = 0;        // copied into every new node
    bool line_follow = false;      // the high-level line follows the assembler line
    bool end_seen = false;         // an END statement has been read
    bool end_line_done = false;    // ... and its line is complete
    bool after_end_reported = false;
    unsigned syntax_errors = 0;    // counted per parse
    bool has_start = false;        // END gave a start address
    asm_val start{};               // the start address
    bool keep_comments = false;    // a listing or assembler text is made
    bool optimise = false;         // -O
    bool ignore_cpos = false;      // -Q: source-position directives are ignored
    const char* device = nullptr;  // the -mcpu device, upper case
    std::vector<asm_data*> data;   // items of the data statement being read
    bool in_data = false;          // its items are read: a string of several characters is its bytes
    bool float_seen = false;       // a floating-point constant was read on the current line
    uint32_t last_1338_line = 0;   // source line of the last 1338
    uint32_t last_1519_line = 0;   // source line of the last 1519
    uint32_t scope = 0;            // the scope directive whose names are read (its token)
    bool line_had_label = false;   // the current line began with a label
    asm_sym* psect = nullptr;      // the psect of the PSECT statement being read
    uint32_t optim_words = 0;      // optim= words of that statement
    // The tokens a syntax error looks back on.
    uint32_t stmt_tokens = 0;      // tokens read of the statement, its labels not counted
    int stmt_first = 0;            // the statement's first token
    const char* stmt_word = nullptr;  // its name when that token is a name
    int last_token = 0;            // the last token read; 0 before the first
};

enum : uint64_t { SF_USES_RTS = 0x10000000 };

int asm_yyparse(AsmCtx& cx);
void yyerror(AsmCtx& cx, const char* text);
// Reports a syntax error at the parser's place: 876, or a more precise
// 1235 ("unknown keyword %s", with the word) or 847 ("operand error").
void syntax_error(AsmCtx& cx, unsigned number, const char* word);

// Node convention of every statement that makes a node.
asm_node* stmt_node(AsmCtx& cx, uint32_t op_type, uint16_t subcode = 0);
void stmt_label(AsmCtx& cx, asm_sym* sym);
void stmt_tlabel(AsmCtx& cx, int64_t number);
void stmt_comment_line(AsmCtx& cx, const char* text);
void stmt_remark(AsmCtx& cx, const char* text);
void stmt_line_done(AsmCtx& cx);

// Expressions.
asm_val expr_primary_ident(ExprStore& store, asm_sym* sym);
asm_val expr_primary_string(AsmCtx& cx, const char* text);
asm_val expr_primary_float(AsmCtx& cx, double value, bool negate);
asm_val expr_primary_here(const SymState& syms);
asm_val expr_un(ExprStore& store, int op, asm_val v);
asm_val expr_bin(ExprStore& store, int op, asm_val l, const asm_val& r);

// Instructions.
void insn_plain(AsmCtx& cx, uint32_t token, uint16_t subcode, bool check);
void insn_operand(AsmCtx& cx, uint32_t token, uint16_t subcode, uint32_t kind, const asm_val& v, bool check);
void insn_file_dest(AsmCtx& cx, uint32_t token, uint16_t subcode, asm_val v, uint32_t dest, bool check);
void insn_movwf(AsmCtx& cx, uint16_t subcode, asm_val v, uint32_t dest);
void insn_clrf(AsmCtx& cx, uint16_t subcode, asm_val v, uint32_t dest);
void insn_bit(AsmCtx& cx, uint32_t token, uint16_t subcode, const asm_val& f, const asm_val& b);
void insn_addfsr(AsmCtx& cx, uint16_t subcode, const asm_val& fsr, const asm_val& v);
void insn_movi_mode(AsmCtx& cx, uint32_t token, uint16_t subcode, int mode, int64_t fsr);
void insn_movi_index(AsmCtx& cx, uint32_t token, uint16_t subcode, const asm_val& index, int64_t fsr);
void insn_movi_three(AsmCtx& cx, uint32_t token, uint16_t subcode, const asm_val& a, const asm_val& b, const asm_val& c);
uint32_t dest_of_integer(int64_t n);

// Psect, symbol and placement directives.
void dir_psect_begin(AsmCtx& cx);
void dir_psect_name(AsmCtx& cx, asm_sym* psect);
void dir_psect_flag(AsmCtx& cx, uint32_t token, uint16_t subcode);
void dir_psect_value(AsmCtx& cx, uint32_t token, const asm_val& v);
void dir_psect_class(AsmCtx& cx, asm_sym* cls);
void dir_psect_with(AsmCtx& cx, asm_sym* with);
void dir_psect_optim_word(AsmCtx& cx, uint32_t token);
void dir_psect_optim_end(AsmCtx& cx);
void dir_psect_end(AsmCtx& cx);
void dir_org(AsmCtx& cx, const asm_val& v);
void dir_align(AsmCtx& cx, const asm_val& v);
void dir_ds(AsmCtx& cx, const asm_val& v);
void dir_scope(uint32_t token, asm_sym* sym);
void dir_equ(AsmCtx& cx, asm_sym* sym, const asm_val& v);
void dir_set(AsmCtx& cx, asm_sym* sym, const asm_val& v);
void dir_end(AsmCtx& cx, const asm_val* start);
void dir_processor(AsmCtx& cx, const char* name);
void dir_radix(AsmCtx& cx, int64_t radix);
void dir_dabs(DevState& dev, bool linear, const asm_val& space, const asm_val& address, const asm_val& size, asm_sym* sym);

// Data, conditional, include, message, macro and source-position directives.
void dir_data_begin(AsmCtx& cx);
void dir_data_item(AsmCtx& cx, const asm_val& v);
void dir_data_end(AsmCtx& cx, uint16_t subcode);
void dir_cond(AsmCtx& cx, uint32_t token, const asm_val* v);
void dir_include(AsmCtx& cx, const char* name);
void dir_message(AsmCtx& cx, uint16_t subcode, const char* text);
void dir_macro(AsmCtx& cx, asm_sym* name);
void dir_rept(AsmCtx& cx, const asm_val& count);
void dir_irp(AsmCtx& cx, bool chars);
void dir_file(AsmCtx& cx, const char* name);
void dir_line(AsmCtx& cx, const asm_val* n);
void dir_marker(AsmCtx& cx, const asm_val* n, const char* file, bool check_builtin);
