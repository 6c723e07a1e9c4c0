// Compatibility modes: the table of input dialects a tool can be told to
// accept (--cmode), and the program's current mode.
#pragma once

#include <cstdint>

struct CmodeEntry {
  const char *name;
  const char *display;
  uint32_t bit;
};

extern const CmodeEntry cmode_table[];

uint32_t cmode_set(const char *name);
uint32_t cmode_get(void);
uint32_t cmode_is(uint32_t mask);
const char *cmode_name(void);   // null when no mode is set
