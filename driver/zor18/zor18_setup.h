// The 18-family set-up of the option words between option parsing and the
// pipeline: language features, dialect defaults, number sizes, debugger
// macros and the code-pointer size.
#pragma once

struct DriverState;

void zor18_setup_options(DriverState& d);
// The peripheral library of the chip for the dialect (.lpp, else .a).
const char* zor18_plib_path(const DriverState& d);
// --runtime=plib is dropped, with its warning, when the chip has no
// peripheral library or its file is missing.
void zor18_check_plib(DriverState& d);
