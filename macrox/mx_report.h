// Outputs of the preprocessor besides its text: the dependency list of -L,
// the -dM macro list, the --udf macro page, and the source position and
// echoed source line that every diagnostic carries.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "mx_input.h"

// The run whose records the functions below are handed (mx_context.h).
struct MxContext;

struct MacroDef;

// The state of the dependency writer, the report location and the echo.
struct ReportState {
    unsigned dep_written = 0;         // dependency entries written
    bool dep_headless = false;        // no gcc rule head can be made: every entry in the plain form
    bool dep_sys_looked = false;      // the installation directory has been looked up
    std::string dep_sys_prefix;       // --dep_nosys: files under it are left out
    std::string loc_name;             // the report location: the frame's name
    std::string loc_line;             // its line text, one byte per character
    const char* loc_start = nullptr;  // start of loc_line
    const char* loc_pos = nullptr;    // the read position in loc_line
    uint32_t loc_lineno = 0;          // the number of the line the location stands in
    std::string echoed_name;          // the file whose line was echoed last
    bool echoed_any = false;          // a line has been echoed
    bool page_table_open = false;     // the --udf macro table is open
    uint64_t reports = 0;             // messages reported so far (calls of the pre-report hook)
};

// Dependency output, written when the run ends (also after a fatal message).
void write_dependencies(MxContext& cx);
void write_dependency(MxContext& cx, const std::string& path);
std::string dep_escape(const std::string& name);

void dump_macros(MxContext& cx, FILE* stream);

// The macro page (--udf): false when no page can be written.
bool html_open(const std::string& path, const std::vector<std::string>& args);
void html_macro_table(MxContext& cx, const char* label);
void html_macro_row(MxContext& cx, MacroDef* m);
void html_close(MxContext& cx);

void set_report_location(MxContext& cx);
void print_source_context(MxContext& cx, const char* line, const char* file);
void put_wide_string(const mxstr& s, FILE* stream);
