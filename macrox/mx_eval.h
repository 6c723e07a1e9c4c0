// Evaluation of #if, #elif and #assert expressions: an operator-precedence
// evaluator over 64-bit values with a signed/unsigned flag, with defined,
// character constants and sizeof of a type name from a settable size table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The run whose records the functions below are handed (mx_context.h).
struct MxContext;

struct SizeRow {
    uint32_t code;
    const char* type;
    uint32_t size;
    uint32_t pointer_size;
};
enum { MX_SIZE_ROWS = 8 };

// A value of the evaluator: 64 bits and the signed flag.
struct Val {
    uint64_t v;
    bool sgn;
};

// An operator on the evaluator's stack.
struct StackOp {
    int code;
    int prec;
    bool ctx_skip;  // the operator itself lies in a part that is not evaluated
    bool cum_skip;  // what follows it is not evaluated
};

// The evaluator's state: its two stacks and the sizeof table of -S.
struct EvalState {
    std::vector<StackOp> ops;  // operator stack of the expression being evaluated
    std::vector<Val> vals;     // value stack
    SizeRow size_table[MX_SIZE_ROWS] = {
        {1, "char", 1, 8},  {16, "short", 2, 8}, {2, "int", 4, 8},    {1024, "short long", 6, 8},
        {32, "long", 8, 8}, {4, "float", 4, 8},  {8, "double", 8, 8}, {512, "function", 0, 8},
    };  // the sizes for sizeof in #if, rows in this order
};

// -S<values>, -SP<values>, -S*<values> (the whole option text, "-S...").
void eval_size_option(MxContext& cx, const std::string& option);

// Reads the rest of the directive line (through macro expansion) and returns
// the value of the expression; 1 after any error. The line end is put back.
int64_t eval_if(MxContext& cx);
