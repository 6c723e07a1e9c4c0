// The listing and assembly controls of the source: the listing switches,
// page size, title and subtitle, the call-stack value, the optimisation-off
// bit of new nodes and the debug-source mode, with their push/pop stacks.
#pragma once

#include <cstdint>
#include <vector>

#include "asmctx.h"
#include "expr.h"

struct AsmOptions;

struct CtlState {
    bool forced = false;                // -I: the listing switches cannot be turned off
    bool cond = false;                  // false conditional blocks are listed
    uint32_t page_length = 0;           // listing lines per page, 0 = no paging
    uint32_t page_width = 0;            // listing columns
    const char* title = nullptr;        // listing title, or null
    const char* subtitle = nullptr;     // listing subtitle, or null
    std::vector<uint32_t> flag_stack;   // pushed node-flag words (ASMOPT push)
    std::vector<uint32_t> dbgsrc_stack; // pushed debug-source modes
};

// Takes the switches and page size given on the command line.
void ctl_init(AsmCtx& cx, const AsmOptions& options);

// An OPT word: the deprecation warning with the word's name.
void ctl_opt_word(uint32_t token, uint16_t subcode);
void ctl_list_switch(AsmCtx& cx, bool on);
void ctl_cond(AsmCtx& cx, bool on);
void ctl_expand(AsmCtx& cx, bool on);
void ctl_title(AsmCtx& cx, bool subtitle, const char* text);
void ctl_page_length(AsmCtx& cx, int64_t n);
void ctl_page_width(AsmCtx& cx, int64_t n);
void ctl_callstack(AsmCtx& cx, int64_t n);
// LIST options c=, n= and r=.
void ctl_list_width(AsmCtx& cx, const asm_val& v);
void ctl_list_length(AsmCtx& cx, const asm_val& v);
void ctl_list_radix(AsmCtx& cx, int64_t radix);
// ASMOPT and DEBUG_SOURCE words, by their tokens.
void ctl_asmopt(AsmCtx& cx, uint32_t token);
void ctl_debug_source(AsmCtx& cx, uint32_t token);
