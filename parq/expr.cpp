// Expression trees: the operator table as data, and the node store that
// recycles freed nodes through one free list.
#include "expr.h"

#include <cstdlib>
#include <cstring>

#include "alert.h"
#include "alloc.h"

namespace {

constexpr OperatorRow op_table[OP_LAST - OP_FIRST + 1] = {
    /* 63 */ {"", 6, 0x00, 0x0200, 7},
    /* 64 */ {"(", 30, 0x02, 0x0200, 3},
    /* 65 */ {"", 31, 0x00, 0, 0},
    /* 66 */ {"", 2, 0x00, 0, 0},
    /* 67 */ {"", 30, 0x02, 0, 0},
    /* 68 */ {"", 30, 0x00, 0, 0},
    /* 69 */ {"", 2, 0x00, 0, 0},
    /* 70 */ {".", 30, 0x02, 0x0A00, 2},
    /* 71 */ {"", 30, 0x02, 0, 0},
    /* 72 */ {"*U", 28, 0x1C, 0x3200, 3},
    /* 73 */ {"&U", 28, 0x1C, 0x2200, 4},
    /* 74 */ {"-U", 28, 0x1C, 0x4030, 1},
    /* 75 */ {"+U", 28, 0x1C, 0x4030, 1},
    /* 76 */ {"!", 28, 0x98, 0x0002, 6},
    /* 77 */ {"~", 28, 0x18, 0x4020, 1},
    /* 78 */ {"", 28, 0x08, 0, 0},
    /* 79 */ {"", 28, 0x08, 0, 0},
    /* 80 */ {"", 28, 0x08, 0, 0},
    /* 81 */ {"", 28, 0x08, 0, 0},
    /* 82 */ {"#", 28, 0x18, 0x0300, 8},
    /* 83 */ {"()", 28, 0x0A, 0, 0},
    /* 84 */ {"*", 26, 0x16, 0x0070, 1},
    /* 85 */ {"&", 17, 0x96, 0x0060, 1},
    /* 86 */ {"-", 24, 0x16, 0x007C, 1},
    /* 87 */ {"+", 24, 0x16, 0x0074, 1},
    /* 88 */ {"/", 26, 0x52, 0x0070, 1},
    /* 89 */ {"%", 26, 0x52, 0x0060, 1},
    /* 90 */ {">>", 22, 0x32, 0x4020, 1},
    /* 91 */ {"<<", 22, 0x32, 0x4020, 1},
    /* 92 */ {"<", 20, 0x52, 0x10F8, 6},
    /* 93 */ {">", 20, 0x52, 0x10F8, 6},
    /* 94 */ {"<=", 20, 0x52, 0x10F8, 6},
    /* 95 */ {">=", 20, 0x52, 0x10F8, 6},
    /* 96 */ {"==", 18, 0x92, 0x90F8, 6},
    /* 97 */ {"!=", 18, 0x92, 0x90F8, 6},
    /* 98 */ {"^", 16, 0x92, 0x0060, 1},
    /* 99 */ {"|", 15, 0x92, 0x0060, 1},
    /* 100 */ {"&&", 14, 0x92, 0x0003, 6},
    /* 101 */ {"||", 13, 0x92, 0x0003, 6},
    /* 102 */ {"?", 12, 0x1A, 0x0002, 2},
    /* 103 */ {":", 6, 0x1A, 0x92F8, 9},
    /* 104 */ {"=", 10, 0x8A, 0x2600, 1},
    /* 105 */ {"=+", 10, 0x0A, 0x2434, 1},
    /* 106 */ {"++", 0, 0x0A, 0x2434, 1},
    /* 107 */ {"=-", 10, 0x0A, 0x2434, 1},
    /* 108 */ {"--", 0, 0x0A, 0x2434, 1},
    /* 109 */ {"=*", 10, 0x0A, 0x2430, 1},
    /* 110 */ {"=/", 10, 0x4A, 0x2030, 1},
    /* 111 */ {"=%", 10, 0x4A, 0x2020, 1},
    /* 112 */ {"=>>", 10, 0x0A, 0x2020, 1},
    /* 113 */ {"=<<", 10, 0x0A, 0x2020, 1},
    /* 114 */ {"=&", 10, 0x8A, 0x2420, 1},
    /* 115 */ {"=^", 10, 0x8A, 0x2420, 1},
    /* 116 */ {"=|", 10, 0x8A, 0x2420, 1},
    /* 117 */ {",", 7, 0x02, 0x0200, 7},
    /* 118 */ {";", 7, 0x02, 0x0200, 2},
    /* 119 */ {"", 0, 0x01, 0, 0},
    /* 120 */ {"", 0, 0x11, 0, 0},
    /* 121 */ {"", 0, 0x00, 0, 0},
    /* 122 */ {"", 0, 0x11, 0, 0},
    /* 123 */ {"", 0, 0x11, 0, 0},
    /* 124 */ {"..", 0, 0x00, 0, 0},
    /* 125 */ {")", 0, 0x00, 0x0200, 7},
    /* 126 */ {"$U", 0, 0x00, 0x0200, 7},
    /* 127 */ {"$", 0, 0x02, 0x0002, 7},
    /* 128 */ {"->", 0, 0x12, 0x0880, 2},
    /* 129 */ {"@", 0, 0x02, 0x0480, 7},
    /* 130 */ {"", 0, 0x01, 0, 0},
    /* 131 */ {"", 0, 0x11, 0, 0},
    /* 132 */ {"(.", 0, 0x00, 0x0200, 3},
    /* 133 */ {"(1", 0, 0x00, 0, 0},
    /* 134 */ {"(2", 0, 0x00, 0, 0},
    /* 135 */ {"(3", 0, 0x00, 0, 0},
    /* 136 */ {"(4", 0, 0x00, 0, 0},
    /* 137 */ {"$UE", 0, 0x00, 0x0200, 7},
    /* 138 */ {":=", 10, 0x8A, 0x0F00, 1},
    /* 139 */ {"#T", 28, 0x18, 0x0300, 8},
    /* 140 */ {"", 0, 0x11, 0, 0},
    /* 141 */ {"", 0, 0x11, 0, 0},
    /* 142 */ {"", 0, 0x00, 0, 0},
};


}  // namespace

ExprState exprs;

const OperatorRow* operator_row(uint32_t code) {
    if (code < OP_FIRST || code > OP_LAST) return nullptr;
    return &op_table[code - OP_FIRST];
}

TreeNode* new_tree_node(uint32_t op) {
    TreeNode* n;
    if (exprs.free_list) {
        n = exprs.free_list;
        exprs.free_list = n->tn_right;
        *n = TreeNode{};
    } else {
        n = (TreeNode*)checked_calloc(sizeof(TreeNode));
    }
    n->tn_op = op;
    n->tn_type.ty_basic = TVOID;
    return n;
}

TreeNode* new_type_leaf(const Type& type) {
    TreeNode* n = new_tree_node(OP_TYPENAME);
    n->tn_type = type;
    return n;
}

void free_node(TreeNode* node) {
    if (!node) return;
    free(node->tn_text);
    node->tn_text = nullptr;
    node->tn_right = exprs.free_list;
    exprs.free_list = node;
}

void free_tree(TreeNode* tree) {
    if (!tree) return;
    free_tree(tree->tn_left);
    free_tree(tree->tn_right);
    free_node(tree);
}

void expr_init() {
    while (exprs.free_list) {
        TreeNode* n = exprs.free_list;
        exprs.free_list = n->tn_right;
        free(n);
    }
    exprs.string_counter = 0;
}

uint32_t next_string_number() {
    if (exprs.string_counter == UINT32_MAX) alert_typedf("F", "too many string literals");
    return ++exprs.string_counter;
}
