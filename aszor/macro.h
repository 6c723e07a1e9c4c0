// Macros and repeat blocks: definitions stored as text with parameter
// markers, expansions pushed as sources of the lexer, local names, REPT,
// IRP and IRPC.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "asmctx.h"

struct asm_sym;
struct asm_val;

// Kinds of a macro record.
enum : uint32_t { MK_NAMED = 0, MK_REPT = 4, MK_IRP = 5, MK_IRPC = 6 };

struct asm_macro {
    uint32_t kind;                    // MK_*
    asm_sym* sym;                     // the named macro's symbol, null for blocks
    const char* body;                 // interned body text with markers
    uint16_t nlocals;                 // LOCAL names
    uint16_t nargs;                   // arguments read at a call
    uint32_t count;                   // repeat count, or the current index
    std::string chars;                // IRPC characters
    std::vector<std::string> values;  // IRP values
};

struct MacroFrame {
    asm_macro* macro;
    std::vector<std::string> args;
    std::vector<std::string> locals;
    size_t source_depth;  // the input stack's size under the body
};

// A parameter or LOCAL name of the definition being read.
struct MacroName {
    asm_sym* sym;    // the record in the table while the definition is read
    uint8_t marker;  // position, with bit 7 for LOCAL names
    bool own;        // made for the definition (else a clone hiding a symbol)
};

struct MacroState {
    MacroState() = default;
    ~MacroState();  // frees the macro records
    MacroState(const MacroState&) = delete;
    MacroState& operator=(const MacroState&) = delete;

    std::vector<MacroFrame> frames;    // active expansions, innermost last
    uint32_t local_counter = 0;        // run-wide counter of "??%04d" names
    std::vector<asm_macro*> records;   // every macro record made (owned)
    std::unordered_map<const asm_sym*, asm_macro*> by_sym;  // named macros
    std::vector<MacroName> names;      // names of the definition being read
    uint16_t nparams = 0;              // parameters among them
    uint16_t nlocals = 0;              // LOCAL names among them
    bool runaway = false;              // the nesting limit was reached: no more
                                       // expansions until the outermost one ends
    uint64_t repeat_work = 0;          // what the run's REPT expansions cost: body bytes, and 16 each
};

// Expansions nest at most this deep; a macro that calls itself without end
// stops there with a message, and the rest of that whole expansion expands
// nothing more (a body that calls itself twice would otherwise make 2^256
// expansions).
enum : uint32_t { MACRO_MAX_DEPTH = 256 };
// A macro argument longer than this is refused with a message (and, inside
// an expansion, ends that whole expansion as the nesting limit does).
enum : uint32_t { MACRO_MAX_ARGUMENT = 1u << 20 };
// The text all REPT expansions of a run may give the lexer, each expansion
// counted as 16 bytes more than its body: about 2^21 lines of 32 bytes,
// what the node store holds, so that a huge count ends with a message (296)
// even where its body makes no nodes.
constexpr uint64_t MACRO_MAX_REPEAT_WORK = uint64_t(1) << 26;

// The record of a named macro, made on first use.
asm_macro* macro_of(MacroState& st, asm_sym* sym);
// A record that a definition is read into and then forgotten.
asm_macro* macro_scratch(MacroState& st);
void macro_define(AsmCtx& cx, asm_macro* macro);
void macro_expand(AsmCtx& cx, asm_macro* macro);
void macro_end(AsmCtx& cx);
void macro_subst(AsmCtx& cx, int m);
void local_directive(AsmCtx& cx);
void rept_block(AsmCtx& cx, const asm_val& count);
void irp_block(AsmCtx& cx);
void irpc_block(AsmCtx& cx);
// The macro being expanded, or null.
asm_sym* macro_current(const MacroState& st);
