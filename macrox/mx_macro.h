// Macro table of the preprocessor: #define, #undef, -D and -U, the
// predefined macros, and expansion. A body is stored with marker characters
// for its parameters, # and ##; an expansion copies the body into a new input
// frame and arguments are pushed as further frames when their markers are read.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "mx_input.h"

enum : int32_t { MP_OBJECT = -1, MP_LINE = -2, MP_FILE = -3 };

struct MacroDef {
    MacroDef* next = nullptr;
    mxstr body;
    bool has_body = false;
    uint32_t hash = 0;
    int32_t nparams = MP_OBJECT;
    int32_t activation = 0;
    std::string defined_in;
    uint32_t defined_at = 0;
    mxstr name;
    bool has_params_in_body = false;
};

enum : unsigned { MX_CHAINS = 8192, MX_SEEN_BITS = 1u << 16 };

// Listing hook (--udf): called for every definition and every expansion.
typedef void (*macro_row_fn)(MacroDef* m);

// The macro table and the expansion machinery's state for a run.
struct MacroTable {
    MacroDef* chains[MX_CHAINS] = {};  // the table: 8192 chains by the low 13 bits of the hash
    // A bit for every name put in the table, by a hash of its own
    // (macro_seen_bit): most names looked up are no macros, and a clear bit
    // tells so without a walk along their chain (a name removed leaves its
    // bit, which only costs that walk).
    uint64_t seen[MX_SEEN_BITS / 64] = {};
    bool plx = false;                  // no argument-count warning for calls
    macro_row_fn row_hook = nullptr;   // --udf: a row for each definition and expansion
    std::vector<MacroDef*> removed;    // records removed while an expansion may still point at them
    uint32_t depth = 0;                // expansions started since the last file-level identifier
    MacroDef* first_macro = nullptr;   // the first macro of the current chain of expansions
    // The arguments being collected, one set per nesting level of collection
    // (an argument may itself hold a call that is expanded while it is
    // collected); the sets are kept for their capacity.
    std::deque<std::vector<mxstr>> arg_sets;
    size_t arg_level = 0;       // collection levels in progress
    std::vector<mxstr> params;  // #define: the parameter names of the definition
    mxstr define_scratch;       // #define: the number or constant being copied
    mxstr collect_scratch;      // argument collection: the token being copied
    mxstr paste;                // ##: the joined text
};
extern MacroTable mx_table;
// Frees every macro record and empties the table: the state of a new run.
void macro_reset();

// The length plus the sum of the characters.
uint32_t macro_hash(const mxc* name, size_t n);
// The macro of that name whatever its activation; null when there is none.
MacroDef* macro_find(const mxc* name, size_t n);
// The bit of mx_table.seen for a name of hash h: all the bits of h, where
// the chain takes the low 13, and the name's first and last characters,
// which the sum leaves out.
inline uint32_t macro_seen_bit(const mxc* name, size_t n, uint32_t h) {
    const uint32_t ends = n ? ((uint32_t)name[0] << 11) ^ ((uint32_t)name[n - 1] << 21) : 0;
    return ((h ^ ends) * 0x9E3779B1u) >> 16;
}
// The same for a name whose hash the caller has summed as it read it.
inline MacroDef* macro_find_hashed(const mxc* name, size_t n, uint32_t h) {
    const uint32_t bit = macro_seen_bit(name, n, h);
    if (!(mx_table.seen[bit / 64] >> (bit % 64) & 1)) return nullptr;
    for (MacroDef* m = mx_table.chains[h & (MX_CHAINS - 1)]; m; m = m->next) {
        if (m->hash != h || m->name.size() != n) continue;
        const mxc* q = m->name.data();
        size_t i = 0;
        while (i < n && q[i] == name[i]) i++;
        if (i == n) return m;
    }
    return nullptr;
}
// With remove set, deletes the macro and tells whether there was one (as a
// non-null result); else replaces any macro of the name by a new empty record.
MacroDef* macro_table_put(const mxstr& name, bool remove);

void define_macro();
void undefine_macro();
void define_predefined();
// -D name[=value]
void define_option(const std::string& text);
// -U name: false when there was none.
bool undefine_option(const std::string& name);

// Expansion. expand_name returns an identifier-class character only with
// that identifier unexpanded in the token buffer; any other result is a fresh
// character still to be handled.
mxc expand_name(mxc c);
bool expand_macro(MacroDef* m);
void push_argument(int index);
// Joins left (the token just read) with the right side of a ## that follows;
// true when it did (the result is pushed back to be read again).
bool paste_tokens(const mxc* left, size_t n);
bool paste_class(mxc c);
void macro_release(MacroDef* m);
