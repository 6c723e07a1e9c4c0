// The CONFIG directive and the configuration-word and ID-location psects:
// settings programmed by value name or number, the five control words, and
// after parsing one ORG and one data node per emitted word, each preceded by
// comment lines that document every setting of the word.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "asmctx.h"

struct ConfigRegister;

// Control words of the CONFIG directive.
enum CfgControl { CFG_DEFAULT_CONFIGS, CFG_DEFAULT_IDLOCS, CFG_PAD_PUNITS, CFG_APPLY_MASK, CFG_IGNORE_CMSGS, CFG_CONTROLS };

// Register states of this directive: programmed through settings, with a
// literal value, or not specified.
enum : uint32_t { CFG_STATE_SETTINGS = 0, CFG_STATE_LITERAL = 1, CFG_STATE_UNSPECIFIED = 2 };

struct CfgState {
    uint32_t control[CFG_CONTROLS] = {1, 0, 0, 1, 1};          // the control words' values
    bool configs_specified = false;                            // a configuration word was programmed
    bool idlocs_specified = false;                             // an ID location was programmed
    std::unordered_map<const ConfigRegister*, uint32_t> state; // registers programmed so far
    uint64_t last_1361_line = 0;                               // source line of the last 1361
};

// The register's state (CFG_STATE_*).
uint32_t cfg_reg_state(AsmCtx& cx, const ConfigRegister* reg);
// A CONFIG item: name = word, name = number.
void cfg_prog_with_name(AsmCtx& cx, const char* what, const char* with);
void cfg_prog_with_value(AsmCtx& cx, const char* what, uint64_t number);
// After parsing: the configuration and ID-location psects.
void cfg_make_psects(AsmCtx& cx);
