// Declarations: declaration specifiers, declarators with their pointer,
// array and function levels, parameter lists, and the struct, union and
// enum specifiers with their members, bit-fields and enumeration constants.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "sym.h"
#include "type.h"

struct LexState;

struct Symbol;
struct TreeNode;
struct Vector;

// Storage classes of parameters: of a function declarator that is itself a
// parameter, and of any other.
enum : uint32_t { SPROTO = 14, SPARAM = 15 };

// Specifier flags returned by parse_specifiers.
enum : uint32_t { SPEC_DEFAULT = 0x1, SPEC_REGISTER = 0x4, SPEC_WRITTEN = 0x20000 };

// The storage class a declaration defaults to where it stands (inside a
// function, in old-style argument declarations); returns the one before.
uint32_t decl_set_context(LexState& ls, uint32_t context);
// The argument list of the function being declared at file level, in the
// order of its parameters (chained through sy_chain).
Symbol* decl_arguments(LexState& ls);

void decl_reset(LexState& ls);

// Context value of a type name (cast, sizeof).
inline constexpr int CTX_TYPENAME = 'S';

uint32_t parse_specifiers(LexState& ls, uint32_t* sclass, Type* out, Type* lexout, Vector* attrs, void* sections, int context,
                          uint32_t member_position);
Symbol* parse_declarator(LexState& ls, uint32_t sclass, const Type& base, const Type* lexbase, uint32_t spec_flags, Symbol* owner,
                         Vector* attrs, bool close_scope, uint32_t member_position);
ParamList* parse_parameter_list(LexState& ls, bool not_a_parameter);
// ORs a mask into a type: 258 for a bit already there, 259 for far with near
// (unless `report` is false).
void merge_qualifiers(LexState& ls, Type& t, uint64_t mask, bool report = true);
Symbol* parse_struct_union(LexState& ls, uint32_t kind, uint32_t position);
// A fake typedef symbol holding `t`, flagged as a declaration of that
// type would be (a prototyped function level is PROTO or VARARG).
Symbol* decl_fake_level(LexState& ls, const Type& t);
// A qualifier bit given to a function: the function level moves into a
// fake typedef level and `t` becomes a link to it carrying `q`; a function
// already behind such a link takes the bit on that link. Anything that is
// no function is left as it is.
void qualify_function(LexState& ls, Type& t, uint64_t q);
// --minkvg: the __minkvg qualifier on the level that is the object itself
// (static locals and file-level objects).
void apply_minkvg(LexState& ls, Type& t);
// --lextypes: the type as written names the type the declaration gave
// (a parameter written as a function and a bit-field member excepted).
bool lextype_consistent(LexState& ls, const Symbol* s);
// Checks and removes the symbols of the parameter scope one level above
// the current one.
void close_parameter_scope(LexState& ls);

// An integral constant expression of a declaration (dimension, bit-field
// width, enumeration value): a constant leaf of the folded value, or null
// when the expression does not evaluate (188 when `value` is asked for).
// An array dimension as written, with its value (0 when it does not
// evaluate).
TreeNode* decl_dimension(LexState& ls, int64_t* value);
// `mode` is the expression mode that says which tokens end it (4: ",").
TreeNode* decl_const_expr(LexState& ls, int64_t* value, uint32_t* basic = nullptr, uint8_t mode = 4);

// What the declaration reader carries from one declarator to the next.
struct DeclState {
    // The storage class a declaration defaults to inside a function (21),
    // in K&R argument declarations (6) and in parameter lists (15).
    uint32_t context = SAUTO;
    // The argument list of the function being declared at file level, in
    // the order of its parameters (chained through sy_chain).
    Symbol* args = nullptr;
    Symbol* args_tail = nullptr;  // last symbol of `args`
    // The symbols and names on `args`, so that a long list is checked for
    // repeats in linear time.
    std::unordered_set<const Symbol*> arg_symbols;
    std::unordered_set<std::string_view> arg_names;
    bool lacks_type = false;        // the specifiers lacked a type (implicit int)
    bool args_taken = false;        // the function's own list was met in this declarator
    bool in_member_list = false;    // a struct or union member list is being read
    int param_depth = 0;            // parameter lists being read
    unsigned proto_base_level = 0;  // block level of the outermost function declarator
};
