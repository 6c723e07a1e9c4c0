// The 18-family set-up of the option words between option parsing and the
// pipeline: language features, dialect defaults, number sizes, debugger
// macros and the code-pointer size.
#pragma once

struct DriverState;

void zor18_setup_options(DriverState& d);
