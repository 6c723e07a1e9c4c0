// qvt, the legacy compiler command: picks zorc or zorc18, takes up its own
// few options (--ext=, --plx, --memorysummary, --bins=, -E) and runs the
// driver from the installation's bin directory with the other arguments.
#pragma once

#include <cstdint>

struct Vector;

// A language extension: its driver options end with a null entry.
struct QvtExtension {
    uint32_t id;  // 0 ends the table
    const char* name;
    const char* const* options;
};
extern const QvtExtension qvt_extensions[];

// The whole run: 0 when the driver succeeded, else 1.
int qvt_main(int argc, char** argv);
// Chooses the named extension (any case) and appends its driver options;
// fatal 1443 for an unknown name, 1444 for a second, different one.
void qvt_applyExtension(const char* name, Vector* forwarded);
// Mode 0: standard error to the error file (or standard output); mode 1:
// the inherited standard error back; other modes do nothing.
void qvt_redirectStderr(int mode);
// 1 when the driver exited with 0; fatal 900 when it could not run or died
// by a signal; error 908 and 0 for another status; 0 after the command-line
// module's refusal line when the command file could not carry an argument.
int qvt_runDriver(const char* program, Vector* forwarded);
// Runs argv (element 0 the path), through a command file when the line is
// too long or `force` is set: its exit status, -1 when it could not be run,
// or QVT_SPAWN_REFUSED when an argument cannot be carried by the command
// file (nothing was run).
enum : int { QVT_SPAWN_REFUSED = -2 };
int qvt_spawn(Vector* argv, int force);
