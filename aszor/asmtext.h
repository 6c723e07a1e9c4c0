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

extern AsmTextState asmtext_state;
void asmtext_reset();

void tbuf_reset();
void tbuf_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void tbuf_puts(const char* text);
void tbuf_putc(char c);
const std::string& tbuf_string();
size_t tbuf_length();

void asmtext_operand(const asm_val& v);
void asmtext_expr(const asm_val& v);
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
