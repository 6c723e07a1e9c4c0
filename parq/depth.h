// Nesting depth: the bound on how deeply declarators, member and parameter
// lists, statements, initialiser braces and expression trees may nest, the
// guard the recursive readers hold while they are inside one level, and
// the stack the parse runs on, large enough for every depth the bounds and
// the symbol store allow.
#pragma once

#include <cstdint>

struct LexState;

// Syntactic nesting of the readers (declarators, struct and union bodies,
// parameter lists, statements, initialiser braces) beyond which a unit is
// refused: far above anything written by hand, and above the deepest
// nesting the torture units of a C compiler exercise.
inline constexpr unsigned DEPTH_LIMIT = 20000;
// Levels of one expression tree (a long chain of operators builds a deep
// tree; every pass over a tree walks it recursively).
inline constexpr uint32_t TREE_DEPTH_LIMIT = 20000;

// The kind of construct a guard stands for, which chooses the message.
enum class Nest { DECLARATION, STATEMENT };

// Back to no level entered.
void depth_reset(LexState& ls);

// One level of nesting for as long as it lives. Entering a level beyond
// the bound ends the run: 286 "declarator too complex" for declarations,
// 295 "expression too complex" for statements and initialisers.
class DepthGuard {
    unsigned& depth_;  // the run's counter
public:
    DepthGuard(LexState& ls, Nest kind);
    ~DepthGuard();
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

// A tree deeper than the bound ends the run with 295.
void depth_check_tree(uint32_t tree_depth);

// Runs `body` on the lexer's record `ls`, on a stack of its own, large
// enough for the deepest input the bounds admit; on the caller's stack when
// no such stack can be made.
void depth_run_with_stack(void (*body)(LexState&), LexState& ls);

// The nesting the guards count; only they touch it.
struct DepthState {
    unsigned depth = 0;  // levels entered and not left
};
