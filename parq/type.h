// Type records: one level of a C type (modifier, pointer levels, qualifiers,
// basic type or link to the next level), function parameter lists, and the
// size table of the basic types with the -Z option that rewrites it.
#pragma once

#include <cstdint>

struct Symbol;
struct TreeNode;
struct ParamList;

enum : uint32_t { MNORM = 0, MARRAY = 1, MFUNC = 2 };

enum : uint32_t {
    TNONE = 0, TBIT = 2, T_BOOL = 3, TCHAR = 4, TSHORT = 6, TINT = 8, TSHLONG = 10,
    TLONG = 12, TLLONG = 14, TINDEX = 16, TFLOAT = 18, TDOUBLE = 20, TENUM = 22,
    TVOID = 24, TLINK = 26, TELLIPSIS = 28, TSTRUCT = 30, TUNION = 32, TPTRSIZE = 33,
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
};

struct SizeRow {
    uint8_t code;
    uint8_t size;
    int64_t largest;
};

inline constexpr int SIZE_ROWS = 10;
extern SizeRow size_table[SIZE_ROWS];
extern unsigned default_pointer_size;  // 0: the size of TINDEX

void type_reset_sizes();
// The -Z list; 210 for each row left without a usable entry.
void parse_size_list(const char* text);
unsigned tysize(uint32_t code);
// Largest value of the signed form of an integer code (size table).
int64_t type_largest(uint32_t code);
