// Memory spaces, linker classes and psects: ordered address-range lists with
// merging, subtraction and intersection, the spaces and classes a device's
// memory is described with, the psects read back from a link, and the text
// forms of class specifications ("-A" options) and signed range lists.
#pragma once

#include <cstdint>

// One range [lo, hi] (hi inclusive) of a singly linked list. Lists built here
// are ascending by lo and free of overlaps; the holder of the head owns them.
struct AddrRange {
    uint32_t lo;
    uint32_t hi;
    AddrRange* next;
};

struct MemClass;

// Address units of spaces, classes and psects.
enum : uint32_t { MEM_UNIT_BIT = 1, MEM_UNIT_BYTE = 2, MEM_UNIT_WORD = 3 };

struct MemorySpace {
    const char* ms_name;  // interned
    uint32_t ms_number;
    const char* ms_description;  // interned
    MemClass* ms_classes;
    uint32_t ms_unit;
    MemorySpace* ms_next;
    uint32_t ms_cleared;
    // The caller's own words, copied with the record.
    uint32_t ms_flags;
    uint64_t ms_used;
};

struct Psect {
    const char* ps_name;  // interned
    uint32_t ps_unit;
    const char* ps_text;  // interned, or null
    uint32_t ps_size;
    uint32_t ps_link;
    uint32_t ps_load;
    Psect* ps_next;
};

// Which list of a class a range goes to.
enum : int { MC_RANGES = 0, MC_USED = 1, MC_PENDING = 2 };

struct MemClass {
    const char* mc_name;  // interned
    uint32_t mc_unit;
    Psect* mc_psects;
    uint32_t mc_load;
    uint32_t mc_overrun;
    AddrRange* mc_ranges;
    AddrRange* mc_used;
    AddrRange* mc_pending;
    uint8_t mc_hidden;
    MemClass* mc_next;
    MemorySpace* mc_space;
    uint64_t mc_value;
};

// ---- range lists ----------------------------------------------------------
void add_discrete_range(AddrRange** head, uint32_t lo, uint32_t hi, int merge);
void add_banked_range(AddrRange** head, uint32_t lo, uint32_t hi, uint32_t bank_size, int merge);
int addr_in_ranges(const AddrRange* list, uint32_t address);
AddrRange* subtract_ranges(const AddrRange* a, const AddrRange* b);   // new list
AddrRange* intersect_ranges(const AddrRange* a, const AddrRange* b);  // new list
uint64_t sum_range_list(AddrRange* list);                             // frees the list
void free_range_list(AddrRange* list);
AddrRange* copy_range_list(const AddrRange* list);  // new list

// ---- spaces and classes ---------------------------------------------------
MemorySpace* add_memory_space(MemorySpace** head, const MemorySpace* record);
MemorySpace* find_memory_space(MemorySpace* first, const char* name);
void remove_memory_space(MemorySpace** head, MemorySpace* space);
MemClass* add_class(MemorySpace* space, const char* name, uint32_t unit, uint32_t load, uint32_t overrun,
                    uint64_t value);
MemClass* find_class(const MemorySpace* space, const char* name);
MemClass* find_class_any(MemorySpace* first, const char* name);
void remove_class(MemorySpace* space, MemClass* cls);
void add_class_range(MemClass* cls, int list, uint32_t lo, uint32_t hi, uint32_t bank_size);
void add_space_range(MemorySpace* space, int list, uint32_t lo, uint32_t hi, uint32_t bank_size);
void add_repeated_range(MemClass* cls, int list, uint32_t lo, uint32_t hi, uint32_t step);
void clear_space_ranges(MemorySpace* space);
void free_space_classes(MemorySpace* space);
// Frees a class with its lists and psects (it must already be unlinked).
void free_class(MemClass* cls);
uint32_t class_top(const MemClass* cls);
uint32_t class_free_top(const MemClass* cls);
uint32_t class_free_bottom(const MemClass* cls);
uint64_t class_free_size(const MemClass* cls);
uint64_t total_free_size(const MemorySpace* space);
int range_in_class(const AddrRange* range, const MemClass* cls);
AddrRange* smallest_free_range(const MemClass* cls);  // new single node, or null
double percent_of(uint64_t a, uint64_t b);

// ---- psects ---------------------------------------------------------------
Psect* add_psect(MemClass* cls, const char* name, uint32_t unit, const char* text, uint32_t link, uint32_t load,
                 uint32_t size);
void sort_psects(MemClass* cls, int mode);  // 1 link, 2 load, 3 size
// An entry of the unit table of sum_psect_sizes, indexed by unit; the table
// ends with an entry whose first word is 0. `total` receives the unit's sum.
struct PsectUnitEntry {
    uint32_t word;
    uint64_t total;
};
uint64_t sum_psect_sizes(MemClass* cls, PsectUnitEntry* table);
uint32_t psect_unit_by_prefix(const MemClass* cls, const char* name);
uint64_t convert_units(uint64_t value, uint32_t from, uint32_t to);

// ---- text -----------------------------------------------------------------
int getnum(const char** cursor, uint32_t* value);  // 0 on success
void parse_class_spec(MemClass* cls, const char* text);
// The class's free ranges as linker text: prefix, name (the class's own name
// when null), '=' and the ranges; an empty text for a class without any.
const char* class_range_text(const MemClass* cls, const char* prefix, const char* name);
typedef void (*range_list_fn)(void* context, uint32_t lo, uint32_t hi);
int chipinfo_parseRangeList(const char* text, void* context, range_list_fn add, range_list_fn remove);
