// Pragmas: the text of "#pragma" lines, _Pragma operators and -G options,
// turned into "[p" records for the code generator or into changes of the
// parser's settings and of the message module's warning states.
#pragma once

#include <cstdint>

// What the pragmas change and what they remember within a unit.
struct PragmaState {
    bool regarg = true;               // register arguments ("regarg"/"noregarg")
    uint64_t string_qualifiers = 0;   // added to the type of string literals ("strings")
    bool saw_libnum = false;          // a "libnum" was met and not cancelled
    bool saw_minkvg_subsets = false;  // a "minkvg_subsets" was met
    bool saw_kvg = false;             // a "kvg" was met and not cancelled
};
extern PragmaState pragmas;
void pragma_reset();

// Handles one pragma text (what follows the word "pragma").
void do_pragma(const char* text);
