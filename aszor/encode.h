// Instruction encoding: one sized node into instruction words and data
// fields, with the page- and bank-select sequences that sizing counted. The
// fields go to the writer the encoder's record names (the object file's,
// the listing's, or a test's).
#pragma once
#include <cstdint>

#include "expr.h"

struct AsmOptions;
struct AsmPos;
struct DevState;
struct ExprStore;
struct EncState;
struct SymState;
struct TlabState;
struct asm_node;
struct asm_sym;

// Where the encoded output goes. A writer is handed the encoder's record
// with each field, and advances its location by the field's bytes; range
// checks and conditions for the linker exist only in the object file, and
// placement blocks only in the relocatable listing, so those default to
// nothing.
struct EncWriter {
    // A field: instruction bits, the operand completing them (or null) and
    // the operand's width in bits (0: one address unit without operand).
    virtual void field(EncState& enc, uint32_t bits, const asm_val* operand, int width) = 0;
    // A check the linker makes once the operands are known: a <= b.
    virtual void range_check(EncState&, const char* /*key*/, const asm_val& /*a*/, const asm_val& /*b*/) {}
    // A condition of a conditional block the linker decides.
    virtual void condition(const asm_val& /*cond*/) {}
    // A new placement block (after a ds or an org).
    virtual void new_block() {}

  protected:
    ~EncWriter() = default;
};

struct EncState {
    EncState(TlabState& t, const AsmOptions& o, AsmPos& p, const SymState& s, const DevState& d, ExprStore& x)
        : tlab(t), opts(o), pos(p), syms(s), dev(d), exprs(x) {}
    TlabState& tlab;             // the temporary labels the operands name
    const AsmOptions& opts;      // the options that choose encodings (-O, -no_bra, -InfiniStack, -no_gotobits)
    AsmPos& pos;                 // messages name the place of the node being encoded
    const SymState& syms;        // what a "defined" operand asks
    const DevState& dev;         // the device the words are for
    ExprStore& exprs;            // where the trees the encoder builds live
    EncWriter* out = nullptr;    // where fields go (set by the writer that encodes)
    asm_sym* psect = nullptr;    // psect being encoded
    uint64_t loc = 0;            // location in bytes (advanced by the field writer)
    bool listing = false;        // listing mode: no messages, no range checks
    asm_node* phase_reported = nullptr;  // last node whose phase error was reported
};

// The operand made ready for output: a copy with label references replaced
// by their psect and offset, temporary labels and "$" resolved, simplified
// ("$" of a node without a psect lies in the psect being encoded).
asm_val enc_prepare(const EncState& enc, const asm_val& v, const asm_node* at);
// The psect a prepared value lies in, or null.
asm_sym* enc_psect_of(const asm_val& v);

// Whether a jump is written without page selects: -no_gotobits leaves a
// plain goto (or bra) to the source's own selects, while a long jump
// always selects its target's page.
bool enc_plain_goto(const AsmOptions& o, const asm_node* n);
// Words of one page select and of a banksel on the selected device.
uint32_t enc_select_words(const DevState& dev);
uint32_t enc_banksel_words(const DevState& dev);
// Extra words of an FSR offset k under -InfiniStack (0 inside -32..31).
uint32_t enc_fsr_steps(int64_t k);
// Location after an align of `value` from `loc` in a psect of `delta`
// bytes per unit: a multiple of the value that keeps whole units.
uint64_t enc_align(uint64_t loc, uint64_t value, uint8_t delta);

void enc_page_select(EncState& enc, const asm_val& target);
void enc_bank_select(EncState& enc, const asm_val& address);
// Encodes one node into the writer `enc.out` at `enc.loc` of `enc.psect`.
void emobj(EncState& enc, asm_node* node, bool listing);
