// Instruction encoding: one sized node into instruction words and data
// fields, with the page- and bank-select sequences that sizing counted. The
// fields go to a field writer (the object file's, or a test's).
#pragma once
#include <cstdint>

#include "expr.h"

struct AsmCtx;
struct AsmOptions;
struct asm_node;
struct asm_sym;

// A field: instruction bits, the operand completing them (or null) and the
// operand's width in bits (0: one address unit without operand).
using EncFieldFn = void (*)(uint32_t bits, const asm_val* operand, int width);

struct EncState {
    EncFieldFn field = nullptr;  // where fields go
    asm_sym* psect = nullptr;    // psect being encoded
    uint64_t loc = 0;            // location in bytes (advanced by the field writer)
    bool listing = false;        // listing mode: no messages, no range checks
    asm_node* phase_reported = nullptr;  // last node whose phase error was reported
};
extern EncState enc_state;
void enc_reset();

// The operand made ready for output: a copy with label references replaced
// by their psect and offset, temporary labels and "$" resolved, simplified.
asm_val enc_prepare(const asm_val& v, const asm_node* at);
// The psect a prepared value lies in, or null.
asm_sym* enc_psect_of(const asm_val& v);

// Whether a jump is written without page selects: -no_gotobits leaves a
// plain goto (or bra) to the source's own selects, while a long jump
// always selects its target's page.
bool enc_plain_goto(const AsmOptions& o, const asm_node* n);
// Words of one page select and of a banksel on the selected device.
uint32_t enc_select_words();
uint32_t enc_banksel_words();
// Extra words of an FSR offset k under -InfiniStack (0 inside -32..31).
uint32_t enc_fsr_steps(int64_t k);
// Location after an align of `value` from `loc` in a psect of `delta`
// bytes per unit: a multiple of the value that keeps whole units.
uint64_t enc_align(uint64_t loc, uint64_t value, uint8_t delta);

void enc_page_select(const asm_val& target);
void enc_bank_select(const asm_val& address);
void emobj(AsmCtx& cx, asm_node* node, bool listing);
// Range checks and conditions for the linker exist only in the object
// file; its writer gives the functions that write them.
using EncCheckFn = void (*)(const char* key, const asm_val& a, const asm_val& b);
using EncCondFn = void (*)(const asm_val& cond);
void enc_set_hooks(EncCheckFn check, EncCondFn cond);
