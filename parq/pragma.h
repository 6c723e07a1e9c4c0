// Pragmas: the text of "#pragma" lines, _Pragma operators and -G options,
// turned into "[p" records for the code generator or into changes of the
// parser's settings and of the message module's warning states.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

struct LexState;

struct Symbol;
struct Type;

// The marks the pragmas that name a function give it; the first pragma
// naming a function decides.
struct FunctionMarks {
    std::string name;
    bool fastcall16 = false;
    bool ioport = false;
    bool interrupt_handler = false;
    bool interrupt = false;
    bool low = false;
    bool inline_ = false;
    uint32_t number = 0;  // an address (ioport, interrupt_handler)
};

// The qualifiers the "strings" pragma adds to the type of string literals.
uint64_t pragma_string_qualifiers();
// The absolute addresses the next declarations take: a one-shot address
// for the next declaration only, and the start of a running placement
// that places each object behind the one before (as "abs_address" does).
void pragma_set_pending_address(uint32_t address);
void pragma_start_placement(uint32_t address);
void pragma_reset();

// Handles one pragma text (what follows the word "pragma").
void do_pragma(LexState& ls, const char* text);

// The marks of the function-list table for the symbol's name, applied to
// `type` (the symbol's type): the first mark in the order fastcall16,
// interrupt_handler, ioport, inline, interrupt decides.
void apply_function_marks(LexState& ls, Symbol* sym, Type& type);
// A declarator of a file-level declaration was declared: the settings of
// the IAR-mode pragmas that wait for the next function, and a pending
// absolute or running address, go to it.
void pragma_declared(LexState& ls, Symbol* sym, bool is_typedef);
