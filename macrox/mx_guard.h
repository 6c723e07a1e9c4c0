// Include guards: a header whose whole text is one #ifndef block gives
// nothing but skipped lines when it is included again while its macro is
// defined, so it is then passed over instead of read (the multiple-include
// optimisation of production preprocessors). The detector watches each
// reading of an included file; the table keeps the files found so.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "mx_input.h"

// The run whose records the functions below are handed (mx_context.h).
struct MxContext;

// What the detector knows of a file frame being read (InputFrame::guard).
enum GuardPhase : uint8_t {
    GUARD_OFF,      // not a guarded file, or not watched
    GUARD_START,    // nothing but blank lines and comments yet
    GUARD_OPENING,  // its first directive is #ifndef; the name comes next
    GUARD_OPEN,     // inside that #ifndef block
    GUARD_CLOSED,   // the block has ended; only blank lines may follow
};

// The directives as the detector tells them apart.
enum GuardDirective : uint8_t { GD_IFNDEF, GD_OPENS, GD_MIDDLE, GD_ENDIF, GD_OTHER };

struct GuardedFile {
    mxstr macro;      // the macro of the file's #ifndef
    int deepest = 0;  // conditional levels its lines open at most (the guard's included)
};

struct GuardState {
    std::unordered_map<std::string, GuardedFile> files;  // guarded files by the path they were read under
};

// A file frame pushed by #include starts being watched.
void guard_enter(MxContext& cx, InputFrame* f);
// A directive of the current file, before it is handled.
void guard_directive(MxContext& cx, GuardDirective d);
// The name read by the #ifndef of the current file.
void guard_ifndef_name(MxContext& cx, const mxc* name, size_t n);
// A line of text (not a directive, not blank) starts in the current file,
// or a '#' is taken into a macro argument (a directive there is none).
void guard_text(MxContext& cx);
// The file frame f ends.
void guard_leave(MxContext& cx, InputFrame* f);
// Whether the file about to be included under path can be passed over.
bool guard_skip(MxContext& cx, const std::string& path);
