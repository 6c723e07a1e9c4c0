// Symbol table: the record of every name the parser meets, the lookup that
// finds or creates a name in the name space being read, the counters of
// symbol, tag and label numbers, and the names symbols carry in p-code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "type.h"

struct LexState;

struct HashTable;
struct Vector;
struct Section;

enum : uint32_t {
    DEFINED = 0x1,
    USED = 0x2,
    ARGDECL = 0x8,
    TYPED = 0x10,
    ISARG = 0x20,
    PROTO = 0x40,
    FAKE = 0x80,
    EMITTED = 0x100,
    VARARG = 0x200,
    BITFLD = 0x400,
    INITED = 0x800,
    REGDECL = 0x4,
    ABSADDR = 0x1000,
    PFCHECK = 0x2000,
    KEEPNAME = 0x4000,
    TEMPNAME = 0x8000,
    ANONMEMBERS = 0x10000,
};

// Name spaces of a lookup (the modes of SymState), as bits of sy_space.
enum : uint8_t { SPACE_TAG = 0x1, SPACE_MEMBER = 0x2, SPACE_LABEL = 0x4 };

// Storage classes: the token codes of their keywords, and the parser's own.
enum : uint32_t {
    SNONE = 0,
    SARG = 6,
    LABEL = 7,
    STAG = 8,
    UTAG = 9,
    SUMEM = 10,
    ETAG = 11,
    EMEM = 12,
    SAUTO = 21,
    SEXTERN = 31,
    SREGISTER = 38,
    SSTATIC = 43,
    STYPEDEF = 46,
};

// Line numbers are 32-bit throughout: a unit may be longer than 65535 lines.
struct Symbol {
    const char* sy_name;
    Symbol* sy_next;
    Symbol* sy_chain;
    Symbol* sy_base;
    uint32_t sy_address;
    Type* sy_lextype;
    Type sy_type;
    uint32_t sy_tagnum;
    Symbol* sy_owner;
    uint16_t sy_width;
    int64_t sy_value;
    uint32_t sy_number;
    uint32_t sy_index;
    uint32_t sy_flags;
    uint32_t sy_line;
    const char* sy_file;
    uint32_t sy_refline;
    const char* sy_reffile;
    uint8_t sy_declared;
    uint64_t sy_fmtqual;
    uint32_t sy_sclass;
    uint32_t sy_lev;  // 32-bit: blocks may nest deeper than 255 levels
    uint8_t sy_mark;
    // The name space a placeholder was made in (SPACE_* bits): a name met
    // as a tag, a member or a label is not the placeholder of an ordinary
    // identifier of the same spelling, nor the other way round.
    uint8_t sy_space;
    uint32_t sy_printf;
    HashTable* sy_members;
    uint32_t sy_offset;
    uint64_t sy_size;     // a defined struct or union tag: its size once typeSize has summed it
    bool sy_size_known;   // sy_size holds it
    // The next symbol of the same name in its hash chain: lookups walk only
    // the symbols of the name they look for.
    Symbol* sy_samename;
    struct NameSlot* sy_slot;  // the name's entry of the name index, null for a nameless symbol
    Vector* sy_attrs;
    Section* sy_section;  // named section of a file-level object or function, null when none
};

// The record store: records come in blocks kept for the whole run; freed
// records go back on a free list linked through sy_next. A record on the
// free list has no name.
struct SymBlock {
    Symbol* records;
    unsigned count;
};
struct SymStore {
    static constexpr unsigned MAX_BLOCKS = 30;
    // Every block handed out so far: a plain array, so that the blocks stay
    // reachable up to the very end of the run.
    SymBlock blocks[MAX_BLOCKS] = {};
    unsigned block_count = 0;         // entries of `blocks` in use
    Symbol* free_list = nullptr;      // records ready to be handed out again
    unsigned block_size = 1024;       // records in the next block
    uint64_t capacity = 0;            // records in all blocks
    uint64_t live = 0;                // records in use
    uint64_t handed_out = 0;          // records handed out since the last collection
    uint64_t free_at_last_count = 0;  // capacity less live records at the last collection
};

// One name of the name index: the symbols of the name in the order of
// their hash chain, and what the lexer keeps of the name.
struct NameSlot {
    // "_" and the name: the name as p-code writes it; the name itself is
    // this text from its second character on (name())
    std::string pcode;
    const char* name() const { return pcode.c_str() + 1; }
    std::string_view view() const { return std::string_view(pcode).substr(1); }
    uint32_t hash = 0;      // sym_name_hash of it
    Symbol* head = nullptr;  // its first symbol in its hash chain (sy_samename links the others)
    // What the lexer found the name to be, while qual_gen is the generation
    // of the qualifier table (keywords hang on it too: sfr, sbit, sfr16):
    int keyword = 0;           // its keyword token, 0 for none
    uint32_t keyword_code = 0;  // and the keyword's value
    int qual_row = -1;          // the qualifier row it selects
    uint32_t qual_gen = 0;
};

// Every name met, found by its hash (open addressing over stable entries).
struct NameIndex {
    static constexpr size_t BLOCK = 1024;
    std::vector<std::unique_ptr<NameSlot[]>> blocks;  // the slots, BLOCK to a block; they never move
    std::vector<NameSlot*> table;  // a power of two of places, at most half of them taken
    size_t used = 0;               // slots made (and places taken)
};

// The symbol table: hash chains, name-space modes, block level, counters;
// one per run, owned by the run's record and reached through `ls.syms`.
struct SymState {
    static constexpr int CHAINS = 256;
    Symbol* chains[CHAINS] = {};  // hash chains, innermost declaration first
    // Each name's symbols as they stand in its chain (through sy_samename):
    // the chains keep the order the checks at a block's end report in,
    // this the cost of a lookup independent of how many names there are.
    NameIndex names;
    int lo_chain = CHAINS;        // lowest chain index in use
    int hi_chain = -1;            // highest chain index in use
    unsigned high_water = 0;      // one above the highest level that still has symbols
    uint32_t symbol_counter = 0;  // numbers of symbols made so far
    uint32_t label_counter = 0;   // counter shared by labels and struct/union tags
    bool tag_mode = false;        // the lookup reads the tag name space
    bool member_mode = false;     // the lookup reads member names
    bool label_mode = false;      // the lookup reads label names
    unsigned level = 0;           // current block level
    // For each level, the chains a symbol of that level was put in, so
    // that a block's end visits those chains only (in index order).
    std::vector<std::vector<uint8_t>> level_chains;
    std::vector<uint8_t> unused_scratch;  // the chains one block's end visits
    std::vector<Symbol*> mark_stack;      // symbols the collection has still to mark
    // Trees held across a block's end (a loop's test and step, a switch's
    // expression and cases): the collection keeps what they name, as the
    // fake levels of the types their casts and decays made.
    std::vector<const TreeNode*> held_trees;
    SymStore store;               // kept over resets (records may still be pointed at)
    std::string pcode_name;       // the text symbol_pcode_name gave last
};

void sym_reset(LexState& ls);
Symbol* lookup_symbol(LexState& ls, const char* name);
Symbol* find_symbol(LexState& ls, const char* name);
// lookup_symbol without a cross-reference line: a name the lexer has read
// once, looked up again in another name space or scope.
Symbol* relookup_symbol(LexState& ls, const char* name);
// The hash of the name index, and a name's slot (made when it has none).
uint32_t sym_name_hash(std::string_view name);
NameSlot& sym_name_slot(LexState& ls, std::string_view name, uint32_t hash);
// lookup_symbol for a name whose slot the caller holds.
Symbol* lookup_symbol_in(LexState& ls, NameSlot& slot);
Symbol* new_symbol(LexState& ls, const char* name);
Symbol* new_fake_symbol(LexState& ls);
// A new symbol of the name at the current level, ahead of every symbol of
// that name in its chain.
Symbol* new_chained_symbol(LexState& ls, const char* name);
void unlink_symbol(LexState& ls, Symbol* sym);
// Next value of the counter shared by labels and struct/union tags; the
// counter is 32-bit and its end is a fatal message, never a wrap.
uint32_t next_label_number(LexState& ls);
// Name written into p-code records for the symbol; the text stays valid
// until the next call (every writer uses it at once).
const char* symbol_pcode_name(LexState& ls, const Symbol* sym);
// Marks symbol positions with the current lexer position (the rules the
// lexer applies to each identifier it reads).
void sym_note_position(Symbol* sym, const char* file, uint32_t line);

// ---- declarations and scopes ------------------------------------------------
// The symbol that holds the declaration (the same one, or a new one that
// hides an outer declaration).
Symbol* declare_symbol(LexState& ls, Symbol* sym, uint32_t sclass, const Type* type, Symbol* owner);
// 1 when the symbol was already defined.
int define_symbol(LexState& ls, Symbol* sym);
void set_symbol_level(LexState& ls, Symbol* sym, unsigned level);
void enter_block(LexState& ls);
void leave_block(LexState& ls);
// Unused and undefined checks for the symbols of the current level and
// above, which leave their hash chains.
void check_unused_symbols(LexState& ls);
bool is_static_local(const Symbol* sym);
bool is_interrupt_function(LexState& ls, const Symbol* sym);
bool is_root_function(LexState& ls, const Symbol* sym);
// Member-name table of a struct or union tag.
Symbol* find_member(Symbol* tag, const char* name);
void add_member_name(LexState& ls, Symbol* tag, Symbol* member, const char* name);
// P-code name of a symbol ("" for none).
const char* symbol_name(LexState& ls, const Symbol* sym);
void print_symbol_name(LexState& ls, const Symbol* sym, FILE* stream);
// Store statistics: records the store holds, and those in use.
struct SymStoreStats {
    uint64_t capacity, live, blocks;
};
SymStoreStats sym_store_stats(LexState& ls);
// A tree the parser keeps across the end of a block, and its release.
void sym_hold_tree(LexState& ls, const TreeNode* tree);
void sym_release_tree(LexState& ls, const TreeNode* tree);
// Runs the collection of records no longer reachable from the hash chains
// (leave_block does it when enough records were handed out).
void sym_collect(LexState& ls);
// The collection when enough records were handed out since the last one;
// called only where no record is held outside the hash chains (a block's
// end, the start of a file-level declaration).
void sym_collect_if_due(LexState& ls);
