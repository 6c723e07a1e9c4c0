// Qualifier table: const, volatile and the target qualifiers that -Q
// defines; lookup by name for the lexer and the -A/-H/-I options, and the
// well-known masks that the rest of the parser tests types against.
#pragma once

#include <cstdint>

#include "namemap.h"

struct LexState;

enum : uint8_t {
    QF_MATCH = 0x01,
    QF_UNIV = 0x02,
    QF_RDONLY = 0x04,
    QF_WRONLY = 0x08,
    QF_NOPREFIX = 0x10,
    QF_NOLETTER = 0x20,
    QF_NOTEXT = 0x40,
};

struct QualRow {
    const char* name;  // null: free row
    char letter;
    uint8_t flags;
    uint8_t ptr_size;
    uint64_t mask;
    uint32_t message;
};

inline constexpr int QUAL_ROWS = 32;

// Well-known qualifier masks, 0 until a row of that name is defined.
struct QualMasks {
    uint64_t interrupt, compact, large, small, far, near, persistent, using_, reentrant, bank1, bank2, bank3, sfr,
        inline_, rom, ram, minkvg, pack;
    int far_row;
};

// The qualifier table as -Q and the built-in rows leave it: one per run,
// owned by the run's record and reached through `ls.quals`.
struct QualState {
    QualRow table[QUAL_ROWS] = {};  // rows by index; a row's mask is its bit
    QualMasks known = {};           // masks of the qualifiers other modules test for
    uint64_t auto_mask = 0;         // -A: qualifiers auto variables get
    uint64_t static_mask = 0;       // -H: qualifiers static variables get
    uint64_t init_mask = 0;         // -I: qualifiers initialised variables get
    // the rows from 2 on by name: the lexer asks for every identifier
    NameMap<int> rows_by_name;
    uint32_t generation = 1;  // counts the changes of the rows' names, for the lexer's cache of them
};

// Puts the bound table (`ls.quals`) back to const and volatile alone.
void qualif_reset(LexState& ls);
// The -Q option: "letter flags,message,name". Reports 233 when the name is
// missing; otherwise defines or redefines the row.
void qualif_option(LexState& ls, const char* spec);
void define_qualifier(LexState& ls, const char* name, const char* spec);
uint64_t qualifier_mask(LexState& ls, const char* name);
// The row a name selects (-1 for none): depends only on the table's names
// and -strict, so a caller may keep it while `generation` stays.
int qualifier_row(LexState& ls, const char* name);
// The mask of a row for a name that selected it, with the row's message.
uint64_t qualifier_row_mask(LexState& ls, int row, const char* name);
const QualRow* qualifier_by_mask(LexState& ls, uint64_t mask);
uint64_t minkvg_mask(LexState& ls);
uint64_t strip_minkvg(LexState& ls, uint64_t mask);
// -A, -H, -I lists: adds each named mask to `target`; `which` is 'A', 'H'
// or 'I' for the messages.
void qualif_list_option(LexState& ls, const char* list, uint64_t* target, char which);
// Letters of a qualifier mask in type strings, lowest bit first.
const char* qualifier_letters(LexState& ls, uint64_t mask);

struct Symbol;
struct Type;
// Drops the qualifiers a local variable may not carry (2025 for each, 1483
// for __pack), from `type` and from the symbol's own type.
void check_local_qualifiers(LexState& ls, Symbol* sym, Type& type, bool is_static);
