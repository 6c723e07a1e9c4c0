// Values of the assembler: plain numbers, psect- or symbol-relative values
// and the expression trees that stay for the linker; the folding that turns
// what can be computed into constants, and the numeric encoders (float24,
// normalize32, shift counts, little-endian words).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct SymState;
struct asm_sym;

// Kinds of a value (also the node codes of complex relocation expressions).
enum : uint8_t {
    RT_ABS = 0,
    RT_LOW = 1,
    RT_HIGH = 2,
    RT_CONST = 3,
    RT_ADD = 4,
    RT_SUB = 5,
    RT_MUL = 6,
    RT_DIV = 7,
    RT_SHL = 8,
    RT_SHR = 9,
    RT_AND = 10,
    RT_OR = 11,
    RT_XOR = 12,
    RT_NOT = 13,
    RT_NEG = 14,
    RT_BITFIELD = 15,
    RT_PSECT = 16,
    RT_REM = 17,
    RT_DEFINED = 20,
    RT_SHIFTENC = 21,
    RT_ASR = 22,
    RT_ABSVAL = 23,
    RT_SYM = 32,
    RT_FLOAT = 33,
    RT_STRING = 34,
    RT_LEAF35 = 35,
    RT_LEAF36 = 36,
    RT_LEAF37 = 37,
    RT_SEG = 128,  // or-ed into RT_PSECT and RT_SYM by "segment of"
};

// Operator codes the grammar hands to the builders.
enum : int {
    // unary
    OPU_NEG = 9,
    OPU_PLUS = 13,
    OPU_SEG = 14,
    OPU_NOT = 19,
    OPU_LOW = 20,
    OPU_HIGH = 21,
    OPU_HIGHWORD = 22,
    OPU_FLOAT24 = 26,
    OPU_NORMALIZE32 = 27,
    OPU_ABS = 28,
    // binary
    OPB_AND = 1,
    OPB_DIV = 2,
    OPB_EQ = 3,
    OPB_GE = 5,
    OPB_GT = 6,
    OPB_LE = 7,
    OPB_LT = 8,
    OPB_SUB = 9,
    OPB_REM = 10,
    OPB_MUL = 11,
    OPB_NE = 12,
    OPB_ADD = 13,
    OPB_SHL = 15,
    OPB_SHR = 16,
    OPB_ASR = 17,
    OPB_XOR = 18,
    OPB_OR = 25,
};

struct asm_val {
    int64_t v_offs;     // the constant; in an operator node the addend of the result
    uint8_t v_rtype;    // RT_*
    uint8_t v_flags;    // attribute bits carried with the value
    uint8_t v_attr;     // the grammar's attribute byte, kept by folding
    asm_sym* v_sym;     // psect or symbol of a relative value
    asm_val* v_left;    // operand of a unary node, left of a binary one
    asm_val* v_right;   // right operand of a binary node
    union {
        double v_float;     // number of a floating constant (a token's value only)
        const char* v_str;  // text of a string constant, name of a "defined" test
    };
};

enum ValShape : uint8_t { SHAPE_LEAF, SHAPE_UNARY, SHAPE_BINARY, SHAPE_UNKNOWN };

constexpr ValShape expr_shape_of(uint8_t rtype) {
    switch (rtype) {
    case RT_ABS: case RT_CONST: case RT_PSECT: case RT_DEFINED: case RT_SYM: case RT_FLOAT:
    case RT_STRING: case RT_LEAF35: case RT_LEAF36: case RT_LEAF37: case RT_PSECT | RT_SEG:
    case RT_SYM | RT_SEG:
        return SHAPE_LEAF;
    case RT_LOW: case RT_HIGH: case RT_NOT: case RT_NEG: case RT_SHIFTENC: case RT_ABSVAL:
        return SHAPE_UNARY;
    case RT_ADD: case RT_SUB: case RT_MUL: case RT_DIV: case RT_SHL: case RT_SHR: case RT_AND:
    case RT_OR: case RT_XOR: case RT_BITFIELD: case RT_REM: case RT_ASR:
        return SHAPE_BINARY;
    default: return SHAPE_UNKNOWN;
    }
}

// The shape of every kind, looked up by the tree walks.
inline constexpr auto kExprShapes = [] {
    std::array<ValShape, 256> t{};
    for (unsigned k = 0; k < 256; ++k) t[k] = expr_shape_of(uint8_t(k));
    return t;
}();

inline ValShape expr_shape(uint8_t rtype) { return kExprShapes[rtype]; }
// A relocatable leaf: psect-relative or symbol reference.
inline bool expr_isReloc(const asm_val* v) { return v->v_rtype == RT_PSECT || v->v_rtype == RT_SYM; }

// The tree nodes' store (AsmCtx::expr): nodes come from blocks that live
// for the run, one zeroed block per EXPR_BLOCK nodes instead of an
// allocation per node, which also keeps a tree's nodes near one another.
// Nodes are handed out in order, so the ones made after a mark are the
// tail, which a release clears for reuse. Its construction is its reset;
// it frees its blocks when the run's context goes.
struct ExprStore {
    std::vector<asm_val*> blocks;  // every block, in the order of the nodes
    size_t next = 0;               // number of the next node to hand out
    ExprStore() = default;
    ~ExprStore();
    ExprStore(const ExprStore&) = delete;
    ExprStore& operator=(const ExprStore&) = delete;
};

// A new zeroed tree node; it lives for the run unless released.
asm_val* expr_new(ExprStore& store);
// A place in the order of new tree nodes. Releasing it drops every node made
// since, for reuse: only for trees its caller knows no one keeps (the
// operands of one instruction while they are written out).
struct ExprMark {
    size_t next;
};
ExprMark expr_mark(const ExprStore& store);
void expr_release(ExprStore& store, ExprMark mark);
asm_val expr_const(int64_t n);
void expr_unary(ExprStore& store, int op, asm_val* v);
void expr_binary(ExprStore& store, int op, asm_val* left, const asm_val* right);
void expr_simplify(ExprStore& store, const SymState& syms, asm_val* v);
void copyexpr(ExprStore& store, asm_val* dst, const asm_val* src);
int expr_equal(ExprStore& store, const SymState& syms, asm_val* a, asm_val* b);

uint32_t float24(uint32_t bits);
uint32_t normalize32(uint32_t bits);
int64_t shift_encode(int64_t n);
void put_le16(uint8_t* buffer, uint64_t value);
