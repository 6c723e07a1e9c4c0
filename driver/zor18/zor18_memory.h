// The 18-family memory model's range classification: which physical region
// of the device each part of an address range lies in, so that ranges from
// the chip, --rom/--ram, linker scripts and objects reach the right classes.
#pragma once
#include <cstdint>
#include <vector>

struct ChipInfo;

// Physical region kinds: 1 COMMON, 2 SFR banks, 3 program memory, 4 EEPROM,
// 5 configuration memory, 6 ID locations, 7 external memory as RAM,
// 8 external memory as program memory, 9 device ID, 10 + n GPR bank n.
enum : uint32_t {
    REGION_COMMON = 1, REGION_SFR = 2, REGION_PROGRAM = 3, REGION_EEPROM = 4, REGION_CONFIG = 5,
    REGION_IDLOC = 6, REGION_EXTRAM = 7, REGION_EXTROM = 8, REGION_DEVID = 9, REGION_BANK0 = 10,
};

enum : int { SIDE_PROGRAM = 0, SIDE_DATA = 1 };

struct RangePiece {
    uint32_t kind;
    uint32_t first, last;
};

// The pieces of [first, last] by region. A range that lies in no region at
// all is fatal 1054 (data) or error 1411 (program); a remainder after some
// pieces is dropped, and *dropped (when given) tells the caller so.
std::vector<RangePiece> classify_range(const ChipInfo* chip, int side, uint32_t first, uint32_t last,
                                       bool* dropped);
// The program-memory range saved by --codeoffset (none until then).
void zor18_saveProgramRange(uint32_t first, uint32_t last);
void zor18_memoryReset();

struct MemorySpace;
struct ObjectRange;
// An input object's psect bounds: marked used in every class of the space
// that holds the named class. 0 for an unknown class, else 1.
int zor18_reserve_object_range(MemorySpace* spaces, const ObjectRange* range);

// Makes every class of the 18 family in its space (the config, idloc and
// eedata spaces when missing) and gives them the device's memory.
void zor18_build_memory_model(const ChipInfo* chip, MemorySpace** spaces, MemorySpace* code, MemorySpace* data,
                              uint64_t errata);
// Classifies [first, last] and adds each piece to range list `list` of every
// class its region feeds; true when part of the range lay in no region.
bool zor18_add_range(const ChipInfo* chip, int side, uint32_t first, uint32_t last, int list);
// --rom, --serial, --checksum and --codeoffset: [first, last] less the
// configuration, ID and device-ID memory is marked used on the program side.
void zor18_reserve_program(const ChipInfo* chip, uint32_t first, uint32_t last);
struct MemClass;
MemClass* zor18_class(const char* name);  // a class of the model by name
// The last edits of the set-up: the first COMMON byte for the C runtime, the
// access bank under the extended instruction set, constants kept clear of RAM.
void zor18_finish_classes(const ChipInfo* chip, bool clink, bool xinst);
// Debugger reservations read with the chip (range keys 4, 5, 8, 9), marked
// used for the debugger chosen; 1 when the debugger reserves resources.
void zor18_noteDebugRange(int key, uint32_t first, uint32_t last);
int zor18_reserveDebugger(uint64_t debugger);
// --codeoffset: saves the program range, moves its start to the offset and
// the reset vector there; true with the range below it to reserve.
bool zor18_codeOffset(const ChipInfo* chip, uint64_t offset, uint32_t* reserve_first, uint32_t* reserve_last);
uint32_t zor18_resetVector();
// Declares the psects the memory summary reports, in their classes (the
// data stack's psect in STACK, which gets [0, 0] when it has no range).
void zor18_declare_psects(MemorySpace* stack_space, bool vectored, bool eeprom_space);

// The data stack's space (number 2), made once a chip is selected.
MemorySpace* zor18_make_stack_space(MemorySpace** spaces);
// The classes left without any available range leave their spaces; a space
// of the model left without classes leaves the list (the configuration
// space also when program space went). Pointers to a space that went are
// cleared, and the model forgets every class it dropped.
void prune_empty_classes(MemorySpace** spaces, MemorySpace** code, MemorySpace** data);
// Unlinks a class from its space and frees it, after the model forgot it.
void zor18_drop_class(MemClass* cls);
// Of STACK's free ranges the largest (the first of equal size) becomes its
// only range; false when STACK has none.
bool zor18_choose_stack_range(MemorySpace* stack_space, uint32_t* first, uint32_t* last);

// Linker scripts (former 18-family dialects): the script's regions replace
// the device's default ranges; a region with sections becomes a class of
// its name, and its ranges are kept from the general classes of their kind.
struct LinkerCommandFile;
struct MemRegion;
void zor18_add_script_region(const ChipInfo* chip, MemorySpace* code, MemorySpace* data, const MemRegion* region);
void zor18_apply_linker_script(const ChipInfo* chip, MemorySpace* code, MemorySpace* data,
                               const LinkerCommandFile* lc);
// The region the script placed a section in, or null.
const char* zor18_script_section_region(const char* section);
