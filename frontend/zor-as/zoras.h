// zor-as, the gcc-style assembler command for Zor devices: the front ends'
// engine and table (frontend/common) through the rows of zor-as, three rows of its own, an input
// handler that refuses C and p-code inputs, and the options that switch the
// C pieces of the runtime off.
#pragma once

#include <cstdint>

struct Vector;

// The input handler: fatal 894 for a C source or p-code file (Zor kinds).
int fileHandler(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index);
// The handler of --version: the banner, then the end of the run.
int zoras_version(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index);
// zor-as's options_process.
Vector* zoras_options_process(Vector* args);
