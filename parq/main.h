// The parser's main routine: command line and options, the input, output
// and temporary files, the top-level loop, the assembly of the output file
// with its string part, and the exit and signal routines.
#pragma once

#include <cstdio>

int parq_main(int argc, char** argv);
void parq_cleanup();
void parq_interrupt(int sig);
void parse_translation_unit();

// One option word; returns false for an unknown option (message 168 raised).
bool parq_option(const char* arg);
// Settings that take effect once all options are read (-N clamp, -Z).
void parq_finish_options();

// The string part: reads the entries of the string file and writes the "[a"
// records of the referenced ones, sorted and with their tails shared.
void write_string_part(FILE* strings, const char* strings_path, FILE* out);
