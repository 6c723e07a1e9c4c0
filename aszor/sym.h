// The assembler's symbol table: labels, EQU and SET symbols, external and
// global names, psects and psect classes in one chained table whose exact
// hash and head insertion fix the order of the object file's SYM records;
// the psect records, their placement order, the inline-name table and the
// cross-reference file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "expr.h"

struct AsmCtx;
struct NodeState;
struct asm_node;
struct psect_list;
struct HashTable;
struct Vector;

// s_flags bits.
enum : uint64_t {
    SF_GLOBAL = 0x10,
    SF_PURE = 0x20,
    SF_OVRLD = 0x40,
    SF_ABS = 0x80,
    SF_PSECT = 0x100,
    SF_UNDEF = 0x200,
    SF_BIT = 0x400,
    SF_LOCAL = 0x800,
    SF_MACRO = 0x1000,  // a macro; on a psect: a note psect
    SF_MACROARG = 0x2000,  // a parameter or LOCAL name while a definition is read
    SF_CLASS = 0x8000,
    SF_EXTRN = 0x10000,
    SF_GLOBAL_SEEN = 0x20000,
    SF_EQU = 0x40000,
    SF_FNADDR = 0x80000,
    SF_FNROOT = 0x100000,
    SF_SIGNAT = 0x200000,
    SF_SET = 0x400000,
    SF_FNSIZE = 0x2000000,
    SF_DABS = 0x40000000,
};

// Kinds of sym_enter.
enum : uint32_t { SYM_ORDINARY = 0, SYM_PSECTKIND = 0x100, SYM_CLASSKIND = 0x8000 };

// p_optim bits.
enum : uint32_t {
    PO_LIST = 0x1, PO_MERGE = 0x2, PO_SPLIT = 0x4, PO_INLINE = 0x8, PO_PA = 0x10,
    PO_JUMP = 0x20, PO_PEEP = 0x40, PO_REMOVE = 0x80, PO_GROUP = 0x100, PO_CODECOV = 0x200,
};

enum : uint32_t { SYM_CHAINS = 60493, INLINE_CHAINS = 13 };

struct psect_info {
    uint64_t p_top;        // size in address units once sized
    uint64_t p_curr;       // current location counter
    uint64_t p_size;       // the size= attribute
    uint64_t p_reloc;      // the reloc= boundary
    asm_sym* p_class;      // class symbol (SF_CLASS)
    asm_sym* p_with;       // the psect named by with=
    psect_list* p_node;    // its node list
    uint32_t p_withpos;    // position in its "with" chain, 0 = not numbered
    int16_t p_index;       // creation number, from 0
    uint32_t p_saved_cline;  // high-level line kept while another psect is current
    uint8_t p_space;       // memory space
    uint8_t p_delta;       // address units per word
    uint8_t p_pad;
    uint8_t p_merge;
    uint32_t p_split;      // 0 default, 1 split allowed, 2 no split
    uint32_t p_group;      // group number
    uint8_t p_inline;
    uint8_t p_keep;        // referenced from outside or protected by -B
    uint8_t p_noexec;
    uint32_t p_optim;      // PO_* bits
    Vector* p_records;     // the psect's further records
};

struct asm_sym {
    const char* s_name;  // interned; the empty name is the absolute psect
    asm_val s_val;       // value; a new undefined symbol refers to itself
    psect_info s_psect;  // meaningful for psects
    const char* s_file;  // where the symbol was entered
    int64_t s_line;
    asm_sym* s_next;     // next of the same chain
    asm_node* s_node;    // a label's defining node
    uint64_t s_flags;    // SF_*
    uint16_t s_labno;    // number of an internal label
    uint16_t s_refcnt;   // reference count of a label
    uint32_t s_id;       // serial number, from 1
};

struct SymState {
    SymState() = default;
    ~SymState();  // frees the chain heads and the inline names, closes the cross reference
    SymState(const SymState&) = delete;
    SymState& operator=(const SymState&) = delete;

    asm_sym** heads = nullptr;      // SYM_CHAINS chain heads, or null before sym_init
    uint32_t count = 0;             // live symbols of the table
    uint32_t next_id = 0;           // last serial number given
    uint16_t next_labno = 0;        // last internal-label number given
    int16_t next_psect = 0;         // creation number of the next psect
    size_t longest_name = 0;        // longest name entered (the listing's symbol table)
    FILE* xref = nullptr;           // cross-reference file, or null without -C
    asm_sym* abs_psect = nullptr;   // the psect of the empty name
    asm_sym* cur_psect = nullptr;   // the psect statements go to
    HashTable* inline_names = nullptr;  // "_inlined$" names -> mode
};

uint32_t sym_hash(const char* name);
void sym_init(AsmCtx& cx);
asm_sym* sym_enter(AsmCtx& cx, const char* name, uint32_t kind);
asm_sym* sym_find(const SymState& st, const char* name);
asm_sym* sym_new_internal(AsmCtx& cx);
asm_sym* sym_define_abs(AsmCtx& cx, const char* name, int64_t value);
void sym_unlink(SymState& st, asm_sym* sym);
void sym_link(SymState& st, asm_sym* sym);
asm_sym* sym_clone(const asm_sym* sym);
void sym_free(SymState& st, asm_sym* sym);
std::vector<asm_sym*> sym_sort_all(SymState& st);
std::vector<asm_sym*> psect_order(const NodeState& nodes);
void inline_name_add(SymState& st, const asm_sym* sym, const asm_sym* psect, uint32_t mode);
void inline_names_define(AsmCtx& cx);
// A line "~name" of the cross-reference file (a source file becomes current).
void xref_file(const SymState& st, const char* name);
// Completes the cross-reference file (the run's exit).
void xref_close(SymState& st);
