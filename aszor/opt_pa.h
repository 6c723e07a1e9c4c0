// Procedural abstraction (--opt=space): repeated runs of instructions
// become one procedure and calls of it.
#pragma once

#include <vector>

struct asm_sym;

// The run's state (label counter, text table) lives in opt_pa.cpp.
void pa_reset();

// Whether a psect joins the general list of procedural abstraction.
bool pa_candidate(asm_sym* psect);
// Abstracts within one list of psects; the psects that received procedures
// are added to `opt_list`.
void pa_run(const std::vector<asm_sym*>& psects, std::vector<asm_sym*>* opt_list);
