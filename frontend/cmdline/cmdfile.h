// Command files: one argument per line, in the form that our argument-file
// reader (getargs) reads back as the identical word. Shared by the front
// ends' cmdline_exe and by qvt's own command file.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Whether getargs can read the argument back unchanged from one line: a tab
// or a line feed always ends a word there, so such an argument cannot be
// carried by a command file.
bool cmdfile_canWrite(std::string_view argument);

// The written form of one argument (without its line end): backslashes,
// single quotes, blanks and double quotes are preceded by a backslash, and
// an argument that holds white space is enclosed in double quotes.
std::string cmdfile_form(std::string_view argument);

// Writes the form and a line feed; false when the write failed.
bool cmdfile_writeArgument(FILE* out, std::string_view argument);
