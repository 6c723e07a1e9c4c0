// Procedural abstraction (--opt=space): repeated runs of instructions
// become one procedure and calls of it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "asmctx.h"

struct DevState;
struct asm_sym;

// The run's state (label and group counters, the work fields of one list)
// lives in opt_pa.cpp.
void pa_reset();

// Whether a psect joins the general list of procedural abstraction.
bool pa_candidate(const DevState& dev, asm_sym* psect);

// One list at a time: pa_init starts it, pa_add_psect adds its psects and
// pa_abstract shares the runs found within it. Afterwards the psects that
// received procedures are returned by pa_homes.
void pa_init(const DevState& dev);
void pa_add_psect(asm_sym* psect);
void pa_abstract(AsmCtx& cx);
const std::vector<asm_sym*>& pa_homes();

// Abstracts within one list of psects; the psects that received procedures
// are added to `opt_list` (each once).
void pa_run(AsmCtx& cx, const std::vector<asm_sym*>& psects, std::vector<asm_sym*>* opt_list);

// The hash of a node text: CRC-32 (reflected 0xEDB88320) started at all
// ones and not inverted at the end, so that the empty text is 0xFFFFFFFF.
uint32_t pa_text_hash(std::string_view text);
// The same register run on over further bytes.
uint32_t pa_crc_update(uint32_t crc, const void* bytes, size_t count);
