// The driver's exit for the reader fuzz targets.
#include "fuzz_readers_support.h"

[[noreturn]] void driver_exit(int status) { throw FuzzEnd{status}; }
