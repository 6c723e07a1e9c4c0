// Running programs: fork and execv (never a shell), waiting for the exit
// status; captured commands whose output goes to a temporary file; the
// signal handlers that restore the standard streams and end the program.
#pragma once

#include <cstdio>

struct Vector;

// Runs the program (no shell, no path search) and waits for it: its exit
// status 0..255, or -1 when it could not be run or did not exit normally.
int osdep_execWait(const char* path, char* const argv[]);

// How a child ended: its exit status, or the signal that ended it.
struct OsdepChild {
    bool ran = false;     // started, and waited for
    int status = -1;      // exit status when it exited
    int signal = 0;       // the signal that ended (or stopped) it, else 0
    bool stopped = false; // stopped rather than ended (only when asked)
    bool core = false;    // it left a core dump
    int exec_errno = 0;   // why it could not be started
};
// The one fork/execv/wait of the system. `started` is told the child's pid
// as soon as it runs (a caller that forwards signals to it); with
// `until_stopped` a stopped child ends the wait too.
OsdepChild osdep_runChild(const char* path, char* const argv[], void (*started)(int pid), bool until_stopped);

// Runs the command (element 0 the program path; the vector is consumed)
// with standard output and error captured in a temporary file; returns that
// file opened for reading, or null.
FILE* osdep_popen_vecCommand(Vector* argv);

// osdep_popen(path, arg1, ..., (char *)nullptr): the vector is the path and
// the arguments.
FILE* osdep_popen(const char* path, ...);

// Closes a stream from osdep_popen*: the command's exit status, or -1 for
// null or an unknown stream.
int osdep_pclose(FILE* stream);

void signals_install(void);
void signals_handler(int sig);
