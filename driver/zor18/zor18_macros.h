// 18-family predefined macros: what every preprocessor run of a source is
// told about the device, the number sizes and the dialect.
#pragma once

#include "arglist.h"

struct DriverState;

enum : int { MACROS_FOR_MACROX = 1, MACROS_FOR_CLANG = 12 };

void zor18_define_macros(DriverState& d, const char* source, arglist* list, int mode);
