// The relocatable listing: the listing's own characters in LR_TEXT records
// and, for every field the linker completes, an LR_RELOC record telling it
// how, so that the final listing shows resolved addresses.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "expr.h"
#include "objwrite.h"

struct RlfState {
    RlfState() = default;
    ~RlfState();  // closes a file a run that ended early left open
    RlfState(const RlfState&) = delete;
    RlfState& operator=(const RlfState&) = delete;
    ObjWriter writer;     // records of the .rlf file
    FILE* fp = nullptr;   // the open file, or null when no listing is made
    const char* name = nullptr;
};

// Creates the file and writes its IDENT record.
void rlf_open(RlfState& rlf, const char* name);
bool rlf_is_open(const RlfState& rlf);
// A further IDENT (a new placement block of the listing).
void rlf_ident(RlfState& rlf);
// Listing text, the same characters that go to the listing file.
void rlf_text(RlfState& rlf, std::string_view text);
// A relocatable field of `width_bits` bits shown in `chars` characters of the
// text that follows; `known` is the part of its value the assembler knows.
void rlf_field(RlfState& rlf, const asm_val& operand, uint32_t known, int width_bits, int chars);
// Writes the pending text and END, and closes the file.
void rlf_close(RlfState& rlf);
