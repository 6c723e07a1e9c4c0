// Evaluation of #if, #elif and #assert expressions: an operator-precedence
// evaluator over 64-bit values with a signed/unsigned flag, with defined,
// character constants and sizeof of a type name from a settable size table.
#pragma once

#include <cstdint>
#include <string>

struct SizeRow {
    uint32_t code;
    const char* type;
    uint32_t size;
    uint32_t pointer_size;
};
enum { MX_SIZE_ROWS = 8 };
extern SizeRow mx_size_table[MX_SIZE_ROWS];

// -S<values>, -SP<values>, -S*<values> (the whole option text, "-S...").
void eval_size_option(const std::string& option);

// Reads the rest of the directive line (through macro expansion) and returns
// the value of the expression; 1 after any error. The line end is put back.
int64_t eval_if();
