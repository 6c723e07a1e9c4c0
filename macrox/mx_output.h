// Output of the preprocessor: the run settings, the buffered writer of the
// preprocessed text, line markers, and the output loop that turns the
// character stream into output lines.
#pragma once

#include <cstdint>
#include <string>

#include "mx_input.h"

// The run whose records the functions below are handed (mx_context.h).
struct MxContext;

enum DepMode { DEP_NONE = 0, DEP_LIST = 1, DEP_GCC = 2 };

struct RunSettings {
    bool keep_comments = false;   // -C
    bool macro_dump = false;      // -dM
    DepMode dep_mode = DEP_NONE;  // -L
    bool dep_nosys = false;       // --dep_nosys
    bool print_search = false;    // -V
    std::string primary_name;     // -F, else the input path, else ""
    bool primary_name_set = false;
    std::string input, output;  // positional arguments ("" when absent, "-" for the standard stream)
    std::string udf;            // --udf=
    unsigned emax = 10;
    bool emax_set = false;
};

// What the last written character was, for the token-joining check.
enum LastKind : uint8_t { LK_NONE, LK_IDENT, LK_NUMBER, LK_PUNCT };

// The writer's and the output loop's state for a run.
struct OutputState {
    char obuf[1 << 16];              // text not yet written to the output descriptor
    size_t olen = 0;                 // bytes in obuf
    bool write_failed = false;       // a write to the output failed
    LastKind last_kind = LK_NONE;    // kind of the last token written
    mxc last_char = 0;               // its last character
    bool pending_space = false;      // a run of blanks not yet written
    mxstr last_marker_name;          // the name the last line marker wrote
    bool marker_written = false;     // a marker with a name has been written
    std::string comment_q;           // comments kept by -C, waiting for their place among the tokens
    size_t comments_before = 0;      // queued comments that precede the current token
    uint32_t out_line = 0;           // the source line the output line being written stands for
    InputFrame* out_file = nullptr;  // the file frame of that line
    // A frame entered or left between the last written token and the current
    // one (crossings seen while a token's own look-ahead ran belong to the next).
    bool crossed = false;
    mxstr tok;  // the number or constant being written
};

void out_byte(MxContext& cx, char c);
void out_text(MxContext& cx, const char* s);
void out_flush(MxContext& cx);
bool out_failed(MxContext& cx);

// Writes the pending blank lines as newlines or as a line marker.
void flush_pending(MxContext& cx, int pending);
void line_marker(MxContext& cx);
// The rest of a line as ordinary text, up to and including its newline.
void process_line(MxContext& cx);
void output_loop(MxContext& cx);
