// stowr, the librarian: its command line, its run state, and the keys that
// replace, delete, extract, list and reorder the modules of a library.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "libfmt.h"
#include "symscan.h"

// One module named on the command line.
struct StowrModule {
    std::string arg;        // as given
    std::string name;       // as stored and matched (the base name with -i)
    bool found = false;     // met in the library (or already appended)
    ScanResult scan;        // key r: its symbols and body size
    bool isObject = false;  // key r: read as an object module (never shrouded)
};

// The context of one run, made by stowr_main and handed to every step that
// reads or changes it.
struct StowrState {
    bool noWarnings = false;  // -w or -q
    bool quiet = false;       // -q: counted errors are counted, not printed
    bool baseNames = false;   // -i
    bool flag = true;         // toggled by -u, set by subkey u: reverse the shroud, match all types
    unsigned width = 80;      // -p
    char key = 0;             // lower-case key letter
    std::string subkeys;      // characters after the key letter
    std::string symbol;       // the symbol after a key with subkeys
    std::string libPath;      // the library
    std::vector<StowrModule> modules;
    bool pcodeLib = false;  // the library holds p-code modules
    bool exists = false;    // the library file existed at the start
    uint32_t now = 0;       // this run's time stamp
    uint16_t errors = 0;    // counted errors
    std::string tempPath;   // the new library while it is written ("" when none)
    FILE* temp = nullptr;
    int lockFd = -1;        // the update lock (r, d, o), held until the exit
    ScanRunState scanRun;  // the first IDENT's maps across the modules of a run
};

// Ends the run: closes and removes the running run's temporary file
// (packaged first when tracing), finishes the trace and exits with `status`.
[[noreturn]] void stowr_exit(int status);

// The whole program after the arguments were collected (program name first).
int stowr_run(StowrState& s, const std::vector<std::string>& args);
int stowr_main(int argc, char** argv);
