// The 10/12/14/16-family memory model: the linker classes built from the
// device record, the --ram/--rom/--codeoffset adjustments, and the set-up
// steps that reserve common RAM, configuration words and ID locations.
#pragma once
#include <cstdint>

#include "drvstate.h"
#include "vector.h"

struct ChipInfo;
struct MemClass;

// The family's own memory state.
struct ZorMemoryState {
    uint64_t reset_addr = 0;    // program start; --codeoffset moves it
    bool codeoffset_given = false;
    bool range_removed = false; // a "-" range took memory away (the startup reads it)
    uint32_t config_break = 0;  // configuration break address of the HEX merge, 0 when none
    uint32_t idloc_break = 0;   // ID-location break address of the HEX merge, 0 when none
    uint64_t resetbits_addr = 0;  // the byte that keeps the reset status bits, 0 until chosen
    bool resetbits_taken = false; // that byte is out of RAM
    Vector* debugger_ranges[6] = {};  // INDEL1RAM .. INDEL3ROM of the selected device (ChipRange*)
    // The same keys as the device file is being read; the class set-up
    // takes them, so a device read later starts with none.
    Vector* reading_ranges[6] = {};
};
ZorMemoryState& zor_mem();
void zor_memoryReset();

uint32_t zor_arch(const ChipInfo* chip);  // the one-hot device kind, 0 without a chip
bool zor_isBaseline(uint32_t arch);
bool zor_isEnhanced(uint32_t arch);

// Builds the classes of the selected device into the driver's spaces.
void zor_classesFromChip(DriverState& d);
void zor_reserveProgramRange(DriverState& d, uint32_t first, uint32_t last);
void zor_addRamRange(DriverState& d, uint32_t first, uint32_t last);
void zor_addRomRange(DriverState& d, uint32_t first, uint32_t last);
void zor_removeRamRange(DriverState& d, uint32_t first, uint32_t last);
void zor_codeoffset(DriverState& d, uint64_t offset);
// Set-up steps on the memory model, in their order.
void zor_carveCommon(DriverState& d);
void zor_baselineStringPages(DriverState& d);
void zor_configAndIdloc(DriverState& d);
void zor_sfrClasses(DriverState& d);
// Debugger memory kept out of the link (RAM from the data classes, ROM
// reserved in program memory).
void zor_reserveDebuggerMemory(DriverState& d);
// Picks the reset-bits byte (the lowest free address of bank 0) when still
// unchosen and takes it out of RAM, once.
void zor_takeResetbitsByte(DriverState& d);
// The range key callback's part: ranges of the keys 2 to 7 (the debuggers')
// are kept; others are ignored.
void zor_keepDebuggerRange(int key, uint32_t lo, uint32_t hi);
// Whether [lo, hi] lies inside the device's common RAM.
bool zor_insideCommon(const ChipInfo* chip, uint32_t lo, uint32_t hi);
MemClass* zor_stackClass(DriverState& d);
// The catalogue of the family's psects, with their classes and descriptions.
void zor_declarePsects(DriverState& d);
