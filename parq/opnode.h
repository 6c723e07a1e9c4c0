// Operator nodes: the checks and conversions every operator of an
// expression tree goes through, the conversions that declarations and
// statements share, and the evaluation of constant expressions.
#pragma once

#include <cstdint>

#include "type.h"

struct LexState;

struct TreeNode;

// Builds the node of operator `op` over its operands, with the C
// conversions and checks; null operands give null.
TreeNode* make_operator_node(LexState& ls, uint32_t op, TreeNode* left, TreeNode* right);

// Conversions: to a type ("->"), to an integral basic code (`loud` warns a
// signed-to-unsigned change at level 0), and as by assignment.
TreeNode* convert_node(LexState& ls, TreeNode* e, const Type& to);
TreeNode* convert_integral(LexState& ls, TreeNode* e, uint32_t basic, bool loud);
TreeNode* convert_assign(LexState& ls, TreeNode* e, const Type& to, bool strict);
TreeNode* make_logical(LexState& ls, TreeNode* e);
TreeNode* decay_array(LexState& ls, TreeNode* e);
TreeNode* decay_function(LexState& ls, TreeNode* e);
bool is_lvalue(const TreeNode* e);
TreeNode* element_size(const TreeNode* p, unsigned flags);
// The integer type of pointer arithmetic on `t` (odd `b`: unsigned).
uint32_t index_type(LexState& ls, const Type& t, uint32_t b);

// The value of a constant tree, at the width and signedness of each node's
// type; false when the tree does not evaluate.
bool const_value(LexState& ls, const TreeNode* n, int64_t* out);
bool is_constant_tree(const TreeNode* n);
bool is_null_constant(LexState& ls, const TreeNode* n);

// Helpers of the types the nodes get.
Type basic_type(uint32_t basic);
inline constexpr uint32_t SIZE_TYPE = TINDEX + 1;  // the type of sizeof
