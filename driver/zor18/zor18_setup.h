// The 18-family set-up between option parsing and the pipeline: language
// features, dialect defaults, number sizes, debugger macros and the
// code-pointer size, then the device's spaces and classes made final.
#pragma once

struct DriverState;

void zor18_setup_options(DriverState& d);
// The peripheral library of the chip for the dialect (.lpp, else .a).
const char* zor18_plib_path(const DriverState& d);
// --runtime=plib is dropped, with its warning, when the chip has no
// peripheral library or its file is missing.
void zor18_check_plib(DriverState& d);
// The 18 family's option defaults (the defaults hook).
void zor18_set_option_defaults();
// The whole set-up between option parsing and the pipeline: the option
// words, then with a chip the stack space, the peripheral library, the
// debugger's reservations, the last class edits and the pruning of classes
// and spaces left without memory.
void zor18_family_setup(DriverState& d);
// Whether the program uses a software stack (the code generator said so).
bool zor18_software_stack(const DriverState& d);
// Before the map is read for the summary: SFR is not summarised, nor the
// stack space when nothing can be on a data stack.
void zor18_prepare_memory_summary(DriverState& d);
