// Compatibility modes: which other tool's input conventions the running
// tool follows (set from --cmode); tools test the mode at their own
// decision points.
#include "cmode.h"

#include <cstdio>
#include <cstring>

// Keeps one program-wide mode: cmode_set matches a name against this table and stores the entry's
// bit, and the other functions read that bit back, so before a successful set each mask test gives
// 0 and the display name is null.
const CmodeEntry cmode_table[] = {
    {"obc", "OMBREL C", CMODE_OBC},
    {"tovan", "RAVIK TOVAN Traditional", CMODE_TOVAN},
    {"tovane", "RAVIK TOVAN Extended", CMODE_TOVANE},
    {"quenra", "RAVIK QUENRA Toolsuite", CMODE_QUENRA},
    {"trelvo", "RAVIK Toolsuite Linker", CMODE_TRELVO},
    {"sondrel", "RAVIK Toolsuite Librarian", CMODE_SONDREL},
    {"plx", "PLX Standard C", CMODE_PLX},
    {"iar", "IAR ARM Embedded Workbench Compiler", CMODE_IAR},
    {nullptr, nullptr, 0},
};

namespace {
uint32_t g_mode;
}

uint32_t cmode_set(const char* name) {
    // The old mode is dropped before the search, so an unknown or null name leaves no mode set.
    g_mode = 0;
    for (const CmodeEntry* e = cmode_table; e->name; ++e) {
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

const char* cmode_name(void) {
    for (const CmodeEntry* e = cmode_table; e->name; ++e)
        if (e->bit == g_mode) return e->display;
    return nullptr;
}
