// qvt-ar, the gcc-style archiver command: the usual archiver key letters
// mapped onto the librarian's keys for a Zor library, or handed unchanged
// to the Vexa archiver; the target comes from --target or from the first
// input file whose kind tells.
#pragma once

#include <cstdint>
#include <cstdio>

struct Vector;
struct gcc_option;

// Targets: a Zor device named by --target (2 or 4), a Zor file (6), Vexa (8).
enum : unsigned { QVTAR_ZOR_FILE = 6 };

// A key word of the usual archiver: one operation letter among the
// modifiers c, s, u and v, with an optional leading '-' (r, -t, rcs, cr, rv).
struct QvtarKey {
    char op = 0;                  // r q d x t p m; 0: the word is no key
    const char* stowr = nullptr;  // the librarian's key letter for it
    bool verbose = false;         // the v modifier
};
QvtarKey qvtar_parseKey(const char* word);

// The usage text: the keys and modifiers.
void qvtar_usage(FILE* to);

// qvt-ar's own option table.
extern const gcc_option qvtar_options[];

// The target of the run (the scan of --target options and input files).
unsigned qvtar_target(Vector* args);
// The kind a file gives the target, or 0 when it tells nothing (TargetFile).
unsigned TargetFile(const char* path);
// The reduced translation loop: rows translate, everything else passes.
Vector* qvtar_translate(Vector* args, unsigned kind);
// qvt-ar's options_process.
Vector* qvtar_options_process(Vector* args);
