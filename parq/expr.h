// Expression trees: the node record, the operator table (codes 63..142,
// shared with the lexer's token codes), the node store, and the counter of
// string literal numbers.
#pragma once

#include <cstdint>
#include <cstdio>

#include "type.h"

struct LexState;

struct Symbol;

struct TreeNode {
    uint32_t tn_op;
    Symbol* tn_sym;
    TreeNode* tn_left;
    TreeNode* tn_right;
    int64_t tn_value;
    uint32_t tn_strnum;  // 32-bit: a unit may hold more than 65535 literals
    int32_t tn_strlen;
    uint32_t tn_member;  // member leaves: the index; integer constants: CONST_RETYPED once converted
    char* tn_text;
    Type tn_type;
    uint32_t tn_depth;  // levels of the tree from this node down, once measured (0 until then)
    // The left operand belongs to another place of the same tree (the
    // pointer that a sizeof of its target repeats): freeing the tree frees
    // it there, and a copy of the tree copies it here.
    bool tn_borrowed;
};

// tn_member of an integer constant that a conversion has retyped: a second
// conversion reads its value at the type the first one gave it.
inline constexpr uint32_t CONST_RETYPED = 1;

// op_kind bits
enum : uint8_t {
    OK_LEAF = 0x01,
    OK_BINARY = 0x02,
    OK_UNARYFORM = 0x04,
    OK_RIGHT = 0x08,
    OK_CONST = 0x10,
    OK_SHIFT = 0x20,
    OK_SIGNED = 0x40,
    OK_BITOPS = 0x80,
};

struct OperatorRow {
    const char* op_code;  // spelling in p-code; "" when never written
    uint8_t op_prec;
    uint8_t op_kind;
    uint16_t op_check;
    uint8_t op_result;
};

inline constexpr uint32_t OP_FIRST = 63, OP_LAST = 142;
// Row of an operator code, null outside 63..142.
// The operator table, one row per code from OP_FIRST to OP_LAST.
extern const OperatorRow op_table[OP_LAST - OP_FIRST + 1];
inline const OperatorRow* operator_row(uint32_t code) {
    if (code < OP_FIRST || code > OP_LAST) return nullptr;
    return &op_table[code - OP_FIRST];
}

// Operator codes that the writer and the lexer name.
enum : uint32_t {
    OP_END = 63,
    OP_CALL = 64,
    OP_LPAREN = 65,
    OP_RPAREN = 66,
    OP_INDEX = 67,
    OP_LBRACK = 68,
    OP_RBRACK = 69,
    OP_DOT = 70,
    OP_ARROW = 71,
    OP_DEREF = 72,
    OP_ADDR = 73,
    OP_NEG = 74,
    OP_UPLUS = 75,
    OP_NOT = 76,
    OP_COMPL = 77,
    OP_PREINC = 78,
    OP_POSTINC = 79,
    OP_PREDEC = 80,
    OP_POSTDEC = 81,
    OP_SIZEOF = 82,
    OP_CAST = 83,
    OP_MUL = 84,
    OP_AND = 85,
    OP_SUB = 86,
    OP_ADD = 87,
    OP_DIV = 88,
    OP_MOD = 89,
    OP_SHR = 90,
    OP_SHL = 91,
    OP_LT = 92,
    OP_GT = 93,
    OP_LE = 94,
    OP_GE = 95,
    OP_EQ = 96,
    OP_NE = 97,
    OP_XOR = 98,
    OP_OR = 99,
    OP_LAND = 100,
    OP_LOR = 101,
    OP_QUEST = 102,
    OP_COLON = 103,
    OP_ASSIGN = 104,
    OP_ASADD = 105,
    OP_POSTINCN = 106,
    OP_ASSUB = 107,
    OP_POSTDECN = 108,
    OP_ASMUL = 109,
    OP_ASDIV = 110,
    OP_ASMOD = 111,
    OP_ASSHR = 112,
    OP_ASSHL = 113,
    OP_ASAND = 114,
    OP_ASXOR = 115,
    OP_ASOR = 116,
    OP_COMMA = 117,
    OP_SEQ = 118,
    OP_IDENT = 119,
    OP_ICONST = 120,
    OP_121 = 121,
    OP_STRING = 122,
    OP_TYPENAME = 123,
    OP_NOARGS = 124,
    OP_RETVAL = 125,
    OP_JUMP = 126,
    OP_CJUMP = 127,
    OP_CONV = 128,
    OP_ASSIGNCONV = 129,
    OP_MEMBER = 130,
    OP_FCONST = 131,
    OP_VARARGS = 132,
    OP_COUNT1 = 133,
    OP_COUNT4 = 136,
    OP_EXITJUMP = 137,
    OP_BLOCKCOPY = 138,
    OP_ITTYPE = 139,
    OP_UNIQUEID = 140,
    OP_ENUMLABEL = 141,
    OP_ATTRIB = 142,
    // label operators of "[e" records, written by the statement writer only
};

// One entry of the operator stack: the code and its stack precedence.
struct OprEntry {
    uint32_t op;
    uint8_t prec;
};
inline constexpr int EXPR_STACK = 100;

TreeNode* new_tree_node(uint32_t op);
TreeNode* new_type_leaf(const Type& type);
void free_tree(TreeNode* tree);
void free_node(TreeNode* node);
void expr_init();
// Next string literal number (first 1); 32-bit, its end is fatal.
uint32_t next_string_number();
// The mode of the expression parser from now on (parse_expr_mode sets one
// for one expression).
void expr_set_mode(uint8_t mode);

// ---- the expression parser ----------------------------------------------------
// Expression modes: what else ends an expression (see parse_expr_mode).
enum : uint8_t {
    EM_PLAIN = 0,
    EM_CONST = 1,
    EM_DIMENSION = 2,
    EM_ARGUMENT = 3,
    EM_ENUM = 4,
    EM_BIT = 5,
    EM_ADDRESS = 129,
};
// One expression; the token that ended it stays pending. Null after a
// syntax error (195).
TreeNode* parse_expr(LexState& ls);
TreeNode* parse_expr_mode(LexState& ls, uint8_t mode);
// A constant expression: with `value` the tree must evaluate, else it must
// be a constant tree (188 otherwise).
TreeNode* parse_const_expr(LexState& ls, int64_t* value);
// A case label's value (the rvalue of a constant tree).
TreeNode* check_case_value(LexState& ls, TreeNode* tree);
// A constant value under `mode`: mode 5 takes the address of a tree that is
// not constant, mode 2 checks an array dimension of `array`.
TreeNode* parse_value_expr(LexState& ls, uint8_t mode, const Type* array);
// The tree as parenthesised infix text on `stream`.
void print_expr(LexState& ls, const TreeNode* tree, FILE* stream);
