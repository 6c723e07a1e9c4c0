// External declarations and function definitions at file level, and the
// pragma lines the lexer hands on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "type.h"

struct LexState;

struct Symbol;
struct TreeNode;

// One external declaration or function definition.
void parse_external_declaration(LexState& ls);
// The text of a "#pragma" line or _Pragma operator, after the word.
void handle_pragma(LexState& ls, const char* text);

// Back to the start of a unit: the file level's record (the extern
// declarations kept for the end of the unit) emptied.
void program_reset(LexState& ls);
// With --richparq: the "[v" records of the collected extern objects not
// written yet, whose types are complete.
void write_collected_externs(LexState& ls);

// Initialisers: the value lines of an initialiser of type `t` (the count of
// elements for arrays, 1 otherwise, -1 after an error); the initialiser of
// a declared object after its "=" with its "[i" record; an all-zero one.
int64_t parse_initialiser(LexState& ls, const Type& t, bool outermost, FILE* out);
void initialise(LexState& ls, Symbol* s);
void write_zero_initialiser(LexState& ls, const Type& t, FILE* out, bool inner);
// -R: the initialiser of an automatic aggregate as assignments to `target`
// (taken), its elements and members; the rest of the object is given zeros.
void initialise_by_assignment(LexState& ls, Symbol* s, TreeNode* target);

// What the file level keeps for the end of the unit; only this file's
// readers touch it.
struct ProgramState {
    std::vector<Symbol*> externs;     // explicit extern object declarations, in order
    Symbol* config_symbol = nullptr;  // the const scalar whose initialiser is being read
    TreeNode* init_target = nullptr;  // -R: what the initialiser being read is assigned to
};
