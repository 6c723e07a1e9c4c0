// 18-family link options: the class definitions and psect placements of the
// prelink and the final link, the data stack's range chosen from what the
// prelink left unused, and psects placed at addresses the program asked for.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "arglist.h"
#include "vector.h"

struct DriverState;
struct MemorySpace;

// What the previous link tells: symbol lookups and, when the caller has
// them, every symbol of it (LinkSymbol*) for the rules that walk names.
struct PreviousLink {
    int (*has)(const char* name);
    uint64_t (*value)(const char* name);
    Vector* symbols;
};
// The previous link as the symbol table of the run answers it.
PreviousLink previous_link();
// A psect's size from its bound symbols (__L, __H), 0 when it has none.
uint64_t link_psect_size(const PreviousLink& link, const char* psect);
// Whether the psect has bound symbols in the previous link.
bool link_psect_present(const PreviousLink& link, const char* psect);

void zor18_linker_class_options(const DriverState& d, const PreviousLink& link, arglist* list);
// Marks the final link, then the class options and the final placements.
void zor18_final_link_options(const DriverState& d, const PreviousLink& link, arglist* list);
// The first call notes the first link; each later one chooses the stack
// range and places the psects of the _absaddr and _absconstaddr symbols.
void zor18_absolute_psect_options(const DriverState& d, const PreviousLink& link, arglist* list);

// The data stack's range once chosen (false until then).
bool zor18_stack_range(uint32_t* first, uint32_t* last);
bool zor18_final_link();
// The linker script's section-to-region table (filled while a former
// dialect's script is read), in the order sections were entered.
void zor18_add_script_section(const char* section, const char* region);
const std::vector<std::pair<std::string, std::string>>& zor18_script_sections();
void zor18_link_reset();
