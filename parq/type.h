// Type records: one level of a C type (modifier, pointer levels, qualifiers,
// basic type or link to the next level), function parameter lists, and the
// size table of the basic types with the -Z option that rewrites it.
#pragma once

#include <cstdint>
#include <set>

struct LexState;

struct Symbol;
struct TreeNode;
struct ParamList;

enum : uint32_t { MNORM = 0, MARRAY = 1, MFUNC = 2 };

enum : uint32_t {
    TNONE = 0,
    TBIT = 2,
    T_BOOL = 3,
    TCHAR = 4,
    TSHORT = 6,
    TINT = 8,
    TSHLONG = 10,
    TLONG = 12,
    TLLONG = 14,
    TINDEX = 16,
    TFLOAT = 18,
    TDOUBLE = 20,
    TENUM = 22,
    TVOID = 24,
    TLINK = 26,
    TELLIPSIS = 28,
    TSTRUCT = 30,
    TUNION = 32,
    TPTRSIZE = 33,
};

struct Type {
    Symbol* ty_tag;
    Symbol* ty_link;
    TreeNode* ty_dimexpr;
    int64_t ty_dim;
    ParamList* ty_params;
    uint16_t ty_ref;
    uint64_t ty_qualif;
    uint32_t ty_basic;
    uint32_t ty_modif;
    uint16_t ty_fflags;
};

struct ParamList {
    uint16_t count;
    Type* types;  // count entries
    // Every list not freed is on one chain, so that lists shared by plain
    // copies of types stay reachable for the run.
    ParamList* pl_prev;
    ParamList* pl_next;
};

struct SizeRow {
    uint8_t code;
    uint8_t size;
    int64_t largest;
};

inline constexpr int SIZE_ROWS = 10;
// The type module's settings (the -Z size table) and the scratch of the
// completeness walk.
struct TypeState {
    SizeRow size_table[SIZE_ROWS] = {};   // sizes and largest values of the basic types
    unsigned default_pointer_size = 0;    // 0: the size of TINDEX
    std::set<const Type*> complete_seen;  // levels the completeness walk is inside
    ParamList* param_lists = nullptr;     // the chain of every parameter list not freed
    int complete_depth = 0;               // nesting of that walk
};
// The record, read-only (the tests look at the size table).
const TypeState& type_state();

void type_reset_sizes();
// The -Z list; 210 for each row left without a usable entry.
void parse_size_list(LexState& ls, const char* text);
unsigned tysize(LexState& ls, uint32_t code);
// Largest value of the signed form of an integer code (size table).
int64_t type_largest(uint32_t code);

// ---- predicates (looking through typedef links as each one states) ----------
// The level a link names.
const Type& linked_type(const Type& t);
// The predicates below answer for a level that is no typedef link at once
// and ask these for one that is.
bool isftn_linked(const Type& t);
bool isptr_linked(const Type& t);
const Type& strip_linked(const Type& t);
inline bool isftn(const Type& t) {
    if (t.ty_modif == MFUNC) return true;
    return t.ty_basic == TLINK && isftn_linked(t);
}
inline bool isptr(const Type& t) {
    if (t.ty_modif == MFUNC) return false;
    if (t.ty_ref & 1) return true;
    return t.ty_basic == TLINK && isptr_linked(t);
}
// The level a chain of plain typedef links ends in.
inline const Type& strip_links(const Type& t) {
    if (t.ty_basic != TLINK || t.ty_modif != MNORM || t.ty_ref) return t;
    return strip_linked(t);
}
inline bool isaray(const Type& t) { return strip_links(t).ty_modif == MARRAY; }
bool is_void_pointer(const Type& t);
bool is_basic(const Type& t, uint32_t code);
bool is_scalar(const Type& t);
// The function level behind one pointer level, or null.
const Type* function_pointer_target(const Type& t);
bool is_arith(const Type& t);
bool is_integral(const Type& t);
bool is_floating(const Type& t);
bool type_complete(const Type& t);

// ---- accessors and editors -------------------------------------------------
TreeNode* array_dimexpr(const Type& t);
ParamList* function_params(const Type& t);
void set_function_params(Type& t, ParamList* params);
uint16_t function_fflags(const Type& t);
// One more pointer level; 256 when all sixteen are taken.
void add_pointer_level(Type& t);
// One pointer level less; 981 when there is none.
void dereference_type(Type& t);
void expand_typedef(LexState& ls, Type& t);
void copy_type(LexState& ls, const Type& source, Type& destination);
ParamList* new_params(uint16_t count);
ParamList* copy_params(LexState& ls, const ParamList* list);
void free_params(ParamList* list);
TreeNode* copy_expr_tree(const TreeNode* tree);
// Size in bytes (members summed without padding; the layout is the code
// generator's).
uint64_t typeSize(LexState& ls, const Type& t);
// Number of pointer levels of one level.
unsigned pointer_count(uint16_t ref);
// Basic code of the usual arithmetic conversions of two operands.
uint32_t arith_common_type(LexState& ls, const Type& x, const Type& y, bool promote);
