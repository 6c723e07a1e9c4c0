// Configuration words: finds a device's configuration data, takes the
// settings the compiled program asked for from the previous link's symbols,
// and writes the configuration and ID-location words as assembler text.
#pragma once
#include <cstdint>
#include <cstdio>

#include "vector.h"

struct ConfigRegister;

// A symbol of the previous link, as the configuration module needs it.
struct LinkSymbol {
    const char* name;
    uint64_t value;
};

// Register states of the words written: by named settings, by a literal,
// left to the default.
enum : int { CFGW_BY_SETTINGS = 0, CFGW_LITERAL = 1, CFGW_UNSPECIFIED = 2 };

// <dat>/cfgdata/<name>.cfgdata (lower case; the chip's alias, else its
// name, when `name` is none); none when configuration data are off.
const char* cfgdata_path(const char* name);
const char* cfgmap_path(const char* name);
// The same, or none when the device has no map file.
const char* cfgmap_pathIfPresent(const char* name);
// Takes the __CFG_ and __LITCFG_ symbols (LinkSymbol*) into the registers.
void config_from_symbols(Vector* symbols);
void cfg_make_psects(FILE* out);
// Set by the family's set_config_layout for the register group in hand.
void config_set_layout(uint32_t count, uint32_t delta, uint32_t alignment);
int config_register_state(const ConfigRegister* reg);
bool config_register_programmed(const ConfigRegister* reg);
void config_reset();
