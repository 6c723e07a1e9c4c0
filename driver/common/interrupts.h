// Interrupt set-up shared by both drivers: what unassigned vectors hold
// (--undefints) and where the interrupt vector table starts (--runtime=ivt),
// settled for the chip, given to the code generator and placed at link time.
#pragma once
#include "arglist.h"
#include "vector.h"

// --undefints values; selfjmp is set by the driver only.
enum : uint64_t { UNDEF_IGNORE = 1, UNDEF_RESET = 2, UNDEF_SWBP = 4, UNDEF_SELFJMP = 8 };
// The ivt bit of the --runtime word.
inline constexpr uint64_t RUNTIME_IVT = 0x1000000;

void interrupts_setup();
const char* undefints_option();  // "--undefints=..."
const char* ivtinit_option();    // "--ivtinit=..."
uint64_t ivt_address();          // the chosen IVT address, 0 when none
// One "-pivt0x<n>=0<n>h" per name of the form ivt0x<hex>_base in `symbols`
// (const char*, the names of the previous link's symbols).
void ivt_link_options(arglist* list, Vector* symbols);
void interrupts_reset();
