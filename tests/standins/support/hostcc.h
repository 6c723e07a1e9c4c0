// The host's C compiler as the judge of a C source, for the stand-ins of the
// outside C compilers (the C99 front end, the Vexa compiler): a source the
// stand-in cannot read, or that the host's compiler rejects, fails the run
// as it would fail the real compiler, with the host compiler's diagnostics
// and status. The compiler is the program QV_STANDIN_HOSTCC names, else
// /usr/bin/clang-16; it is run by its path (fork and execv), never looked up
// on PATH or started through a shell.
#pragma once

#include <string>
#include <vector>

// What a compiler's words say of the sources and of the options the host
// compiler takes from them.
struct HostccCommand {
    std::vector<std::string> options;  // -D, -U, -I, -isystem, -include, -std=, -W..., -w
    std::vector<std::string> inputs;   // the words that are not options, in order
};

// The host compiler's options and the inputs of a compiler's words. The
// target qualifiers the drivers hand the C99 front end (-Xclang -Q...,name)
// become empty macros, so that the target's keywords read as nothing.
HostccCommand hostcc_command(const std::vector<std::string>& words);

// True when the file can be read whole; otherwise prints "<tool>: error:
// ..." naming it on standard error and returns false.
bool hostcc_readable(const char* tool, const std::string& path);

// Runs the host compiler over the source with -fsyntax-only: its status
// (its diagnostics go to standard error). When the host compiler is not
// there, says so and returns 1.
int hostcc_check(const char* tool, const HostccCommand& command, const std::string& source);

// Runs the host compiler with the options and `extra` words (such as -E and
// an output): its status, or 1 when it is not there.
int hostcc_run(const char* tool, const HostccCommand& command, const std::vector<std::string>& extra);
