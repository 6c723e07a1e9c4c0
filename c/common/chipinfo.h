// Device INI database: finds a device's INI description, reads one device or
// every device of a file into a ChipInfo record, checks each key against the
// known keys and hands the numeric and range keys to the chip model and to
// the two callbacks a driver may register.
#pragma once

#include <cstdint>

#include "hash.h"
#include "qvt/pro/chip.h"

struct ArchEntry {
    uint32_t value;
    const char* name;
};

enum : uint32_t {
    ARCH_ZOR12 = 0x1,
    ARCH_ZOR12E = 0x2,
    ARCH_ZOR12IE = 0x4,
    ARCH_ZOR14 = 0x8,
    ARCH_ZOR14E = 0x10,
    ARCH_ZOR14EX = 0x20,
    ARCH_ZOR18 = 0x80,
    ARCH_ZOR18X = 0x100,
    ARCH_ZOR18V = 0x200,
    ARCH_ZOR18XV = 0x300,
    ARCH_ANY = 0xFFFFFFFFu,
};

struct ChipInfo {
    char* c_name;
    char* c_alias;
    const char* c_file;  // interned
    char* c_make;
    const ArchEntry* c_arch;
    HashTable* c_defaults;  // key (owned) -> Vector of owned value strings
    HashTable* c_keys;
    ChipDevice c_chip;
};

// Known keys: the first index of each group in the table of 68.
enum : int { CHIP_KEY_NUMERIC_FIRST = 11, CHIP_KEY_RANGE_FIRST = 29, CHIP_KEY_STRUCT_FIRST = 51, CHIP_KEY_COUNT = 68 };
extern const char* const chipinfo_keyNames[CHIP_KEY_COUNT];
extern const ArchEntry chipinfo_archTable[];
extern const unsigned chipinfo_archCount;

// The two callbacks told of each value and range key read (none unless a
// driver sets them before reading).
typedef void (*chipinfo_value_fn)(ChipInfo* chip, int index, uint64_t value);
typedef void (*chipinfo_range_fn)(ChipInfo* chip, int index, uint32_t lo, uint32_t hi);
void chipinfo_setCallbacks(chipinfo_value_fn value, chipinfo_range_fn range);
// Forgets the callbacks, the file and line and the keys already reported
// (tests).
void chipinfo_reset();

// Per-device callback of all-devices reading: non-zero stops the current file.
// The record is the reader's working record, reused for the next device.
typedef int (*chipinfo_device_fn)(void* user, ChipInfo* chip);

ChipInfo* chipinfo_readChip(const char* path, const char* name);
ChipInfo* chipinfo_loadChip(const char* path, const char* name);
ChipInfo* chipinfo_loadAll(const char* path, void* user, chipinfo_device_fn callback);
ChipInfo* chipinfo_scanDir(const char* path, const char* name, void* user, chipinfo_device_fn callback);
ChipInfo* chipinfo_readIni(const char* path, const char* name, void* user, chipinfo_device_fn callback);
const char* chip_iniPath(const char* name);  // interned, or null
Vector* chipinfo_values(const ChipInfo* chip, const char* key);
const char* chipinfo_value(const ChipInfo* chip, const char* key);
// Key names end with a null.
void chipinfo_checkCount(const ChipInfo* chip, int required, int expected, ...);
void chipinfo_setArch(ChipInfo* chip, int* already_set, const char* value);
const char* chipinfo_archName(uint32_t value);
int chipinfo_isArch(const ChipInfo* chip, uint32_t mask);
int chipinfo_isTestChip(const ChipInfo* chip);
int chipinfo_parseKeys(ChipInfo* chip, const char* key, const char* value);
void chipinfo_parseKeyList(ChipInfo* chip, const char* key, Vector* values);
int chipinfo_parseHex(const char* text, uint64_t* out);
int chipinfo_parseRange(const char** cursor, uint32_t* lo, uint32_t* hi);
[[noreturn]] void chipinfo_error(const ChipInfo* chip, const char* format, ...) __attribute__((format(printf, 2, 3)));
uint32_t chipinfo_hashNoCase(const void* key);
// Frees a record with its key tables and device part.
void chipinfo_free(ChipInfo* chip);
// The INI file being read and its current line (for messages).
const char* chipinfo_currentFile();
uint32_t chipinfo_currentLine();
