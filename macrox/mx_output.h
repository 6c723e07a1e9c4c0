// Output of the preprocessor: the run settings, the buffered writer of the
// preprocessed text, line markers, and the output loop that turns the
// character stream into output lines.
#pragma once

#include <cstdint>
#include <string>

#include "mx_input.h"

enum DepMode { DEP_NONE = 0, DEP_LIST = 1, DEP_GCC = 2 };

struct RunSettings {
    bool keep_comments = false;   // -C
    bool macro_dump = false;      // -dM
    DepMode dep_mode = DEP_NONE;  // -L
    bool dep_nosys = false;       // --dep_nosys
    bool print_search = false;    // -V
    std::string primary_name;     // -F, else the input path, else ""
    bool primary_name_set = false;
    std::string input, output;  // positional arguments ("" when absent, "-" for the standard stream)
    std::string udf;            // --udf=
    unsigned emax = 10;
    bool emax_set = false;
};
extern RunSettings mx_run;

void out_byte(char c);
void out_text(const char* s);
void out_flush();
bool out_failed();

// Writes the pending blank lines as newlines or as a line marker.
void flush_pending(int pending);
void line_marker();
// The rest of a line as ordinary text, up to and including its newline.
void process_line();
void output_loop();
