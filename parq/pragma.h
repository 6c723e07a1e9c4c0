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
uint64_t pragma_string_qualifiers(LexState& ls);
// The absolute addresses the next declarations take: a one-shot address
// for the next declaration only, and the start of a running placement
// that places each object behind the one before (as "abs_address" does).
void pragma_set_pending_address(LexState& ls, uint32_t address);
void pragma_start_placement(LexState& ls, uint32_t address);
void pragma_reset(LexState& ls);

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

// What the pragmas change and what they remember within a unit.
struct PragmaState {
    bool regarg = true;               // register arguments ("regarg"/"noregarg")
    uint64_t string_qualifiers = 0;   // added to the type of string literals ("strings")
    bool saw_libnum = false;          // a "libnum" was met and not cancelled
    bool saw_minkvg_subsets = false;  // a "minkvg_subsets" was met
    bool saw_kvg = false;             // a "kvg" was met and not cancelled
    // The function-list table: function name to the marks pragmas gave it.
    std::unordered_map<std::string, FunctionMarks> function_list;
    bool iar_printf_args = false;  // the next function declared gets PFCHECK
    bool iar_inline = false;       // the next function declared becomes inline
    bool pending_address = false;  // an absolute address waits for the next declaration
    uint32_t address = 0;          // that address
    bool running = false;          // a running placement address is active
    uint32_t running_address = 0;  // the next object's address while it is
};
