// Compatibility modes: which other tool's input conventions the running
// tool follows (set from --cmode); tools test the mode at their own
// decision points.
#include "cmode.h"

#include <cstdio>
#include <cstring>

const CmodeEntry cmode_table[] = {
    {"obc", "OMBREL C", 0x1},
    {"tovan", "RAVIK TOVAN Traditional", 0x2},
    {"tovane", "RAVIK TOVAN Extended", 0x4},
    {"quenra", "RAVIK QUENRA Toolsuite", 0x8},
    {"trelvo", "RAVIK Toolsuite Linker", 0x10},
    {"sondrel", "RAVIK Toolsuite Librarian", 0x20},
    {"plx", "PLX Standard C", 0x40},
    {"iar", "IAR ARM Embedded Workbench Compiler", 0x80},
    {nullptr, nullptr, 0},
};

namespace {
uint32_t g_mode;
}

uint32_t cmode_set(const char *name) {
  g_mode = 0;
  for (const CmodeEntry *e = cmode_table; e->name; ++e) {
    if (name && strcmp(e->name, name) == 0) {
      g_mode = e->bit;
      return g_mode;
    }
  }
  printf("Unknown cmode (%s)\n", name ? name : "(null)");
  return 0;
}

uint32_t cmode_get(void) { return g_mode; }

uint32_t cmode_is(uint32_t mask) { return g_mode & mask; }

const char *cmode_name(void) {
  for (const CmodeEntry *e = cmode_table; e->name; ++e)
    if (e->bit == g_mode) return e->display;
  return nullptr;
}
