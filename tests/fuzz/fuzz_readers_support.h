// What the driver-reader fuzz targets share: the driver's exit ends the
// input like a fatal message, and errors never reach the error limit, so a
// reader always runs to its own end.
#pragma once
#include "alert.h"
#include "fuzz_support.h"

[[noreturn]] void driver_exit(int status);

inline void fuzz_readersBegin() { alert_setErrorLimit(1u << 30); }
