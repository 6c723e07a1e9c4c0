// printf-style format checks: the scanner of a format string that names the
// argument each conversion expects and gathers the format's feature mask,
// the checks of a call's arguments against it, and the "[p f" records of
// the masks collected per function.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct LexState;

struct Symbol;
struct TreeNode;

// Expected-argument codes of the scanner.
enum : int {
    PF_NONE = 0,         // no further conversion
    PF_CHAR = 4,         // hh
    PF_SHORT = 6,        // h
    PF_INT = 8,          // int (also a "*" width or precision)
    PF_LONG = 12,        // l
    PF_LLONG = 14,       // ll
    PF_DOUBLE = 20,      // e, f, g
    PF_POINTER = 33,     // p
    PF_ERROR = 127,      // the format is wrong here
    PF_CHAR_PTR = 132,   // s
    PF_SHORT_PTR = 134,  // (pointer to short)
    PF_INT_PTR = 136,    // n
    PF_LONG_PTR = 140,   // ln
};

// The scanner's state: one scan at a time. A call inside an argument of a
// checked call saves the outer scan and puts it back when it ends.
struct FormatScanner {
    std::string copy;              // the format being scanned
    size_t position = 0;           // next character of `copy`
    bool active = false;           // a scan is in progress
    uint8_t state = 0;             // 0 outside, 1 after "%", 2 "*" width, 3 ".", 4 modifier, 5/6 digits
    uint8_t modifier = 0;          // length modifier of this conversion: 0, 'H' (hh), 'h', 'l', 'L' (ll)
    uint64_t printf_features = 0;  // features met since the mask was last set
};

void printf_check_reset(LexState& ls);
// With a format, starts a scan at its first character; with null, goes on
// with the current scan (127 when none is active).
int check_printf_format(LexState& ls, const char* format);
uint64_t printf_features(LexState& ls);

// The checks of one call of a function marked for printf checks.
struct PrintfCall {
    Symbol* function = nullptr;  // the callee
    int expected = PF_NONE;      // what the next argument must be
    FormatScanner outer;         // the scan this call interrupted
};
// The call starts (before its arguments are read).
void printf_call_begin(LexState& ls, PrintfCall& call, Symbol* function);
// The format argument (the last fixed parameter), before its conversion.
void printf_call_format(LexState& ls, PrintfCall& call, const TreeNode* format);
// An argument after the format, after its promotions; returns the argument
// (converted when the function's pragma named qualifiers for pointers).
TreeNode* printf_call_argument(LexState& ls, PrintfCall& call, TreeNode* argument);
// The arguments ended (`complete`: the call was read without an error).
void printf_call_end(LexState& ls, PrintfCall& call, bool complete);

// One "[p f" record per symbol with a feature mask, in hash-chain order.
void emit_printf_records(LexState& ls, FILE* stream);
