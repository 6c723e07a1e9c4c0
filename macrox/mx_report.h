// Outputs of the preprocessor besides its text: the dependency list of -L,
// the -dM macro list, the --udf macro page, and the source position and
// echoed source line that every diagnostic carries.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "mx_input.h"

struct MacroDef;

// Dependency output, written when the run ends (also after a fatal message).
void write_dependencies();
void write_dependency(const std::string& path);
std::string dep_escape(const std::string& name);

void dump_macros(FILE* stream);

// The macro page (--udf): false when no page can be written.
bool html_open(const std::string& path, const std::vector<std::string>& args);
void html_macro_table(const char* label);
void html_macro_row(MacroDef* m);
void html_close();

void set_report_location();
void print_source_context(const char* line, const char* file);
void put_wide_string(const mxstr& s, FILE* stream);
