// The common main of the gcc-style front ends: expand the arguments, let the
// front end translate them, and run the program it names, with the
// arguments on its command line or in a command file. The argument
// expansion itself (cmdline_argsFromArgv and friends) is in cmdline_argv.h.
#pragma once

#include <cstdio>
#include <string>

#include "cmdfile.h"
#include "cmdline_argv.h"

struct Vector;

// Command-file modes of cmdline_exe and cmdline_spawn.
enum : unsigned {
    CMDLINE_FILE_WHEN_LONG = 0,  // only when the line is too long for the host
    CMDLINE_FILE_ALWAYS = 1,
    CMDLINE_FILE_NEVER = 2,
};

// Results of cmdline_exe other than 0 (the program was run).
enum : int {
    CMDLINE_NO_TEMP_NAME = CMDFILE_NO_TEMP_NAME,
    CMDLINE_CANNOT_CREATE = CMDFILE_CANNOT_CREATE,
    CMDLINE_CANNOT_CARRY = CMDFILE_CANNOT_CARRY,  // an argument holds a tab or line feed
};

// A front end's translation of the user's arguments: a new vector whose
// element 0 is the full path of the program to run.
typedef Vector* (*options_process_fn)(Vector* arguments);

// Runs `options` (element 0 the program). The program's status (0..255, or
// -1 when it could not be run or died by a signal) goes to *exit_code, which
// is set to 0 first. Returns 0 when the program was run, else one of the
// results above. With echo, the command is printed on standard output.
int cmdline_exe(Vector* options, unsigned mode, int* exit_code, int echo);
// The words of argv after element 0 (the program), joined by blanks.
std::string cmdline_words(Vector* argv);
// Runs argv (element 0 the program): as "program @file" when `file` names
// the command file cmdfile_write made of it, else with its words on its
// command line. The command goes to `echo` (when not null) and to the trace
// as "program words" or "program @file [ words ]"; standard output and
// error are flushed before the program starts (through the trace
// facility's debugger hand-off). The program's status.
int cmdline_run(Vector* argv, const char* file, std::FILE* echo);
// The argument that the last refused command file could not carry (null
// when none was refused); cmdline_reset forgets it.
const char* cmdline_refusedArgument();
void cmdline_reset();
// Prints the front ends' own line for a failure of cmdline_exe on standard
// error: "<program>: fatal error: ..."; `refused` names the argument of a
// CMDLINE_CANNOT_CARRY failure. qvt reports its refusals with it too.
void cmdline_reportFailure(int result, const char* refused);
// cmdline_exe with its failures printed as "<program>: fatal error: ..." on
// standard error: the program's status, or 1 on a failure of its own.
int cmdline_spawn(Vector* options, unsigned mode, int echo);
// The whole main of a gcc-style front end; *verbosity is read after
// options_process ran. The trace facility is told the program's
// component_name as the name of the driver of the run.
int cmdline_driver(int argc, char** argv, options_process_fn options_process, unsigned mode, const int* verbosity);
