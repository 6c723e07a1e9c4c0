// The 10/12/14/16-family pass options: the predefined macros of the
// preprocessor, the front ends', code generator's and assembler's options,
// worked out from the option words and a few facts of the device.
#pragma once
#include <cstdint>

#include "arglist.h"
#include "drvstate.h"

// What the macros and options need of the selected device.
struct ZorDeviceFacts {
    const char* name = nullptr;   // device name
    const char* alias = nullptr;  // ALIAS, or null
    uint32_t arch = 0;            // one-hot device kind (1 .. 32)
    bool has_osccal = false;      // OSCCAL address given
    uint32_t flashtype = 240;     // 240 when absent
    bool has_common = false;      // the device has common RAM
    uint32_t common_lo = 0;       // first COMMON range
    uint32_t common_size = 0;
    uint32_t banks = 0;           // BANKS
    uint32_t gprbanks = 0;        // GPRBANKS
    uint32_t eepromint = 0;       // 1 EEREG_INT, 2 NVMREG_INT, 0 absent
    uint64_t databank = 0;
    uint64_t romsize = 0;
    uint32_t eeprom_size = 0;
    uint32_t flash_erase = 0;
    uint32_t flash_write = 0;
    uint64_t resetbits_addr = 0;  // chosen by the set-up pass
};

enum ZorMacroMode { ZOR_MACROS_C, ZOR_MACROS_ASM };

// Bits needed to number `count` banks: 0 for one bank, else ceil(log2 count).
uint32_t zor_bank_bits(uint32_t count);
// Under local optimisation the former dialect keeps 32-bit doubles, 24-bit floats.
void zor_local_number_sizes(DriverState& d);
void zor_define_family_macros(DriverState& d, const ZorDeviceFacts& f, ZorMacroMode mode, arglist* list);
void zor_clang_options(arglist* list);
void zor_parser_options(arglist* list);
// The device's hardware-stack depth (a default by kind when 0), kept in the
// metadata and lowered by one for a debugger, and the oscillator value.
void zor_codegen_device_words(DriverState& d, uint32_t arch);
void zor_codegen_options(DriverState& d, const ZorDeviceFacts& f, arglist* list);
// `prog_ranges` is the CODE class's free ranges as the "--prog=" option.
void zor_assembler_options(const DriverState& d, const ZorDeviceFacts& f, uint64_t saved_opt, int flag_a,
                           int flag_b, const char* prog_ranges, arglist* list);
