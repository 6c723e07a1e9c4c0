// The message tests run their bodies in children with a fresh message
// engine (isolated, from the test support library); this program's cleanup
// can be told to return, as the parser's does, so that the engine ends the
// process itself.
#pragma once

#include "testsupport.h"

// When true, the test program's cleanup returns instead of ending the
// process.
extern bool g_cleanupReturns;
