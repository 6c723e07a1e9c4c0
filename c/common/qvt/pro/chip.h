// The chip model: the device part of a device record (memory sizes, banks,
// common RAM, configuration and ID ranges, EEPROM, flash parameters and the
// interrupt tables), how the INI keys fill it, its post-processing, the
// maximised memory description and the queries the tools ask of a device.
#pragma once

#include <cstdint>

#include "memclass.h"

struct ChipInfo;
struct Vector;

// An element of the range vectors (made by chip_addRange).
struct ChipRange {
    uint32_t lo;
    uint32_t hi;
};

struct ChipIntSrc {
    const char* name;  // interned
    uint32_t vector;
    const char* description;  // interned, or null
};

struct ChipIntSrcTable {
    uint32_t highest;  // highest vector number listed
    Vector* int_srcs;  // ChipIntSrc*, indexed by vector number; null where none
};

struct ChipIvtBase {
    uint32_t low_addr, high_addr, upper_addr;
    uint32_t low_default, high_default, upper_default;
};

struct ChipIntStat {
    uint32_t address;
    uint32_t first;
    uint32_t second;
};

struct ChipIvtEnable {
    const char* name;  // interned
    uint32_t number;
};

// Fields of the 10/12/14/16 families (and the interrupt tables of both).
struct ChipZor1x {
    uint32_t flashtype;  // 0 READ .. 3 READWRITE_B, 240 absent, 255 not recognised
    uint8_t banks;
    uint8_t nrambanks;
    uint64_t romsize;
    uint64_t databank;
    uint8_t sparebit;
    uint64_t osccal;
    uint64_t osccon;
    uint32_t oschow;  // 1 RETLW, 2 CALWORD, 0 absent
    uint64_t linearbase;
    uint32_t banksize;
    uint32_t pagesize;
    uint32_t eepromint;  // 1 EEREG_INT, 2 NVMREG_INT, 0 absent
    uint32_t bankselbits;
    Vector* rambanks;  // ChipRange*
    Vector* commons;   // ChipRange*
    AddrRange config;
    AddrRange idloc;
    ChipRange flashdata;
    ChipIntSrcTable* intsrcs;
    ChipIvtBase* ivtbase;
    ChipIntStat* intstat;
    ChipIvtEnable* ivtenable;
};

// The device part `c_chip` of a ChipInfo. The fields at this level belong to
// the 18 family or to both groups; `zor1x` holds the others.
struct ChipDevice {
    const char* procid;
    const char* errata;
    const char* family;
    uint32_t ramsize;
    uint32_t romtop;
    AddrRange extmem;
    AddrRange common;
    AddrRange sfrcommon;
    AddrRange cfgmem;
    AddrRange useridmem;
    AddrRange devidmem;
    AddrRange eeprom;
    Vector* indel2ram;
    Vector* indel2rom;
    Vector* fulvorram;
    Vector* fulvorrom;
    Vector* gprbanks;
    Vector* sfrbanks;
    AddrRange* volsfrs;
    uint32_t flash_read;
    uint32_t flash_write;
    uint32_t flash_erase;
    uint32_t stackdepth;
    uint8_t plib;
    uint32_t pcbits;
    uint32_t eeadrbits;
    uint32_t bsrbits;
    ChipZor1x zor1x;
};

// ---- filling (called by the INI reader) -------------------------------------
void chip_setNumKey(ChipInfo* chip, int index, uint64_t value);
void chip_setRangeKey(ChipInfo* chip, int index, uint32_t lo, uint32_t hi);
void chip_setRange18(ChipInfo* chip, int index, uint32_t lo, uint32_t hi);
void chip_setRange1x(ChipInfo* chip, int index, uint32_t lo, uint32_t hi);
void zor1x_chip_post(ChipInfo* chip);
void zor18_postKeys(ChipInfo* chip);
void zor1x_postKeys(ChipInfo* chip);
void chip_addRange(Vector* v, uint32_t lo, uint32_t hi);
// Releases every allocation of the device part and sets it all to zero.
void chip_clearDevice(ChipDevice* device);

// ---- set-up and derived values ----------------------------------------------
void chip_setupMemory(ChipInfo* chip);
// The name the assembler's side uses for the same maximisation.
inline void chip_setupMemory18(ChipInfo* chip) { chip_setupMemory(chip); }
void chip_bankRanges(Vector* ranges, uint32_t banks, uint32_t bank_size);

// ---- queries ----------------------------------------------------------------
int chip_is18(const ChipInfo* chip);  // architecture value from 0x80 to 0x400
int chip_is1x(const ChipInfo* chip);  // architecture value from 1 to 64
int chip_isZor12(const ChipInfo* chip);
int chip_isZor12E(const ChipInfo* chip);
int chip_isZor12IE(const ChipInfo* chip);
int chip_isZor12Any(const ChipInfo* chip);
int chip_isE12(const ChipInfo* chip);
int chip_isZor14(const ChipInfo* chip);
int chip_isZor14E(const ChipInfo* chip);
int chip_isZor14Any(const ChipInfo* chip);
int chip_isE14(const ChipInfo* chip);
int chip_isZor18V(const ChipInfo* chip);
int chip_is18OrE14(const ChipInfo* chip);
int chip_is18OrE14Alt(const ChipInfo* chip);
int chip_isNotBaseline(const ChipInfo* chip);
int chip_isJChip(const ChipInfo* chip);
int chip_hasExtMem(const ChipInfo* chip);
int chip_hasEeprom(const ChipInfo* chip);
uint32_t chip_eepromSize(const ChipInfo* chip);
int chip_hasIdLoc(const ChipInfo* chip);
int chip_inIdLoc(const ChipInfo* chip, uint32_t address);
int chip_hasConfigMem(const ChipInfo* chip);
int chip_inConfigMem(const ChipInfo* chip, uint32_t address);
int chip_hasCommon(const ChipInfo* chip);
uint32_t chip_commonBank(const ChipInfo* chip);
uint32_t chip_commonTop(const ChipInfo* chip);
uint32_t chip_commonTopBank(const ChipInfo* chip);
uint32_t chip_addrBank(const ChipInfo* chip, uint32_t address);
uint32_t chip_bankBase(const ChipInfo* chip, uint32_t address);
uint32_t chip_gprStart(const ChipInfo* chip);
uint32_t chip_gprPerBank(const ChipInfo* chip);
uint64_t chip_bankedToLinear(const ChipInfo* chip, uint64_t address);
uint64_t chip_linearToBanked(const ChipInfo* chip, uint64_t address);
Vector* chip_linearRanges(const ChipInfo* chip, uint64_t start, int64_t size);  // ChipRange*
uint32_t chip_ivtBaseDefault(const ChipInfo* chip);
// The interrupt source of a vector number, or null.
const ChipIntSrc* chip_intSrc(const ChipInfo* chip, uint32_t vector);
