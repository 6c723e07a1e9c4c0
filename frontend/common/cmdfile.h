// Command files: one argument per line, in the form that our argument-file
// reader (getargs) reads back as the identical word. The one writer of a
// command file, used by the front ends' cmdline_exe and by qvt.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

struct Vector;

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

// Failures of cmdfile_write (0 is success).
enum : int {
    CMDFILE_NO_TEMP_NAME = 1,   // no temporary file name could be made
    CMDFILE_CANNOT_CREATE = 2,  // the file could not be opened or written whole
    CMDFILE_CANNOT_CARRY = 3,   // an argument holds a tab or line feed
};

// What cmdfile_write made.
struct CmdfileWritten {
    int failure;          // 0, or one of the CMDFILE_ failures
    const char* path;     // the registered "/tmp/qvXXXXXXX.cmd" (interned), or null
    const char* refused;  // with CMDFILE_CANNOT_CARRY: the argument (interned)
};

// Writes every element of argv after element 0 to a new registered
// temporary ".cmd" file. Every argument is checked before anything is made,
// so a refused command leaves no file behind.
CmdfileWritten cmdfile_write(Vector* argv);
