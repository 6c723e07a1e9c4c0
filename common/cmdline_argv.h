// Argument vectors from a program's argc/argv: argument files named with @
// are expanded (recursively), trace settings are taken up, and backslash
// escapes are resolved; every resulting string is interned.
#pragma once

struct Vector;

// Called with each argument before it is examined; its result is ignored.
typedef int (*cmdline_callback_fn)(const char* argument);

// New vector of the arguments without argv[0]. The file-name part of
// argv[0] becomes the program name on the first call with argc > 0.
Vector* cmdline_argsFromArgv(int argc, char** argv, cmdline_callback_fn callback);
// As cmdline_argsFromArgv; then, with tracing on, argc/argv go to the trace.
Vector* cmdline_args(int argc, char** argv, cmdline_callback_fn callback);
// cmdline_args without a callback.
Vector* cmdline_argv(int argc, char** argv);
// Whether an argument beginning "--qvdebug" was met.
int cmdline_flags();
// The program name; null before the first expansion.
const char* cmdline_progname();
// Forgets the program name and the trace setting seen (tests).
void cmdline_argvReset();
