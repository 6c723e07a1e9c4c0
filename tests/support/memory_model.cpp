// The generic memory models of the tests (see memory_model.h).
#include "memory_model.h"

// Builds space lists for tests from a stack record that add_memory_space turns into a list entry,
// gives each class one range, and tears lists down from the head.
MemorySpace* model_addSpace(MemorySpace** head, const char* name, const char* description, uint32_t unit,
                            uint32_t number) {
    // Value-initialised, so fields not set below are zero or null.
    MemorySpace rec{};
    rec.ms_name = name;  // the space keeps interned copies
    rec.ms_description = description;
    rec.ms_unit = unit;
    rec.ms_number = number;
    return add_memory_space(head, &rec);
}

MemClass* model_addClass(MemorySpace* space, const char* name, uint32_t unit, uint32_t first, uint32_t last) {
    MemClass* cls = add_class(space, name, unit, 0, 0, 0);
    add_class_range(cls, MC_RANGES, first, last, 0);
    return cls;
}

void model_freeSpaces(MemorySpace** head) {
    while (*head) {
        // Classes go first, while s is still valid; the loop relies on remove_memory_space moving
        // *head on.
        MemorySpace* s = *head;
        free_space_classes(s);
        remove_memory_space(head, s);
    }
}
