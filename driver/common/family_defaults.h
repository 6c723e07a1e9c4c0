// What the two family modules set up alike: the option defaults both
// families share and the one extra memory space each adds. Each family's
// defaults hook calls these and adds its own words.
#pragma once
#include <cstdint>

#include "drvstate.h"
#include "memclass.h"
#include "obopt.h"
#include "strcache.h"

// Output, debugger, stack model and configuration-pragma defaults, and the
// number sizes of the chosen C standard (C99 has no 24-bit floating types).
inline void family_common_defaults() {
    option_desc* t = option_table();
    option_set_value(option_find_by_id(t, OPT_OUTPUT), 0x4000);
    option_set_value(option_find_by_id(t, OPT_DEBUGGER), 1);
    option_set_value(option_find_by_id(t, OPT_STACK), 1);
    option_set_value(option_find_by_id(t, OPT_PRAGMACONFIG), 2);
    if (drv().std_ == 2) {
        option_set_value(option_find_by_id(t, OPT_FLOAT), 2);
        option_set_value(option_find_by_id(t, OPT_DOUBLE), 2);
    } else {
        option_set_value(option_find_by_id(t, OPT_FLOAT), 1);
        option_set_value(option_find_by_id(t, OPT_DOUBLE), 1);
        option_set_value(option_find_by_id(t, OPT_STD), 1);
    }
}

// A byte-addressed space of the device, made once (a second call returns it).
inline MemorySpace* family_add_space(MemorySpace** spaces, const char* name, uint32_t number, const char* description) {
    MemorySpace rec{};
    rec.ms_name = cache_string(name);
    rec.ms_number = number;
    rec.ms_description = cache_string(description);
    rec.ms_unit = MEM_UNIT_BYTE;
    return add_memory_space(spaces, &rec);
}
