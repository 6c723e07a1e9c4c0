// The assembly-text writer's building blocks: the run's one text buffer,
// operands and expression trees printed as assembler text, and the symbol
// and function-information lines of the assembler-text output.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "asmctx.h"

struct asm_val;
struct asm_sym;

struct AsmTextState {
    std::string buffer;    // the text being built
    bool hex = false;      // -H: constants in hexadecimal
    const char* last_file = nullptr;  // high-level file last printed
    unsigned long long last_line = 0; // high-level line last printed
    bool listing = false;  // lines go to the listing instead of standard output
};


void tbuf_reset(AsmTextState& tx);
void tbuf_printf(AsmTextState& tx, const char* format, ...) __attribute__((format(printf, 2, 3)));
void tbuf_puts(AsmTextState& tx, const char* text);
void tbuf_putc(AsmTextState& tx, char c);
const std::string& tbuf_string(const AsmTextState& tx);
size_t tbuf_length(const AsmTextState& tx);

void asmtext_operand(AsmTextState& tx, const asm_val& v);
void asmtext_expr(AsmTextState& tx, const asm_val& v);
// The global and local declarations with their function facts, into the
// buffer, for the symbols in the given order (the -a output sorts them).
void asmtext_symbols_text(AsmCtx& cx, const std::vector<asm_sym*>& symbols);

struct asm_node;
struct asm_sym;

// The text of one node (mode 0 plain, 1 debug, 2 bare) into the buffer.
void emasm(AsmCtx& cx, const asm_node* n, int mode);
void asmtext_write_psect(AsmCtx& cx, asm_sym* psect, int mode);
// The header lines and every psect, onto standard output or, in listing
// mode, line by line into the listing with each node's encoded words.
void asmtext_write_program(AsmCtx& cx, bool listing);
// The -a output: symbols, then the program.
void write_text_output(AsmCtx& cx);
