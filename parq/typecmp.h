// Type compatibility and type text: when two types are the same for
// redeclarations, prototypes and assignments, when a pointer target's
// qualifiers may change, and a type written as C text or as English.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "type.h"

struct LexState;

Type unwrap_qualified_link(LexState& ls, const Type& t);
bool same_qualifiers(LexState& ls, const Type& a, const Type& b);
// `lenient` is set for redeclarations and member-name checks.
bool types_compatible(LexState& ls, const Type& a, const Type& b, bool lenient);
bool qualifiers_convertible(LexState& ls, uint64_t target, uint64_t source);
bool same_space(LexState& ls, const Type& a, const Type& b);
bool pointer_targets_compatible(LexState& ls, const Type& target, const Type& source);
// The C rule for a function type without a parameter list meeting one
// with a list: (void), or parameters that the default promotions of a
// call without a prototype leave as they are (no char, short, float, "...").
bool params_match_no_prototype(const ParamList* list);

// C text, as the prototype file takes it.
void print_type_prefix(LexState& ls, const Type& t, FILE* stream);
void print_type_suffix(LexState& ls, const Type& t, FILE* stream);
void print_param_list(LexState& ls, const ParamList* list, FILE* stream);
// English descriptions for diagnostics.
std::string type_description_text(LexState& ls, const Type& t);
void type_description(LexState& ls, const Type& t, FILE* stream = stderr);
void print_type_pair(LexState& ls, const Type& a, const Type& b, const char* separator, FILE* stream = stderr);
void print_type_not(LexState& ls, const Type& t, FILE* stream = stderr);
