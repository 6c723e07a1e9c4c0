// Procedural abstraction (--opt=space): repeated runs of instructions
// become one procedure and calls of it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct asm_sym;

struct PaState {
    uint32_t counter = 0;     // number of the last "PL" label made
    uint32_t procedures = 0;  // procedures made in the run (tests, benchmark)
    std::unordered_map<std::string, uint32_t> texts;  // node texts -> small numbers, for one list
};

extern PaState pa_state;
void pa_reset();

// Whether a psect joins the general list of procedural abstraction.
bool pa_candidate(asm_sym* psect);
// Abstracts within one list of psects; the psects that received procedures
// are added to `opt_list`.
void pa_run(const std::vector<asm_sym*>& psects, std::vector<asm_sym*>* opt_list);
