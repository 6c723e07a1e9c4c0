// The selected device: the family and geometry questions that sizing,
// encoding, the optimiser and the directives ask of the one device record
// of the run, the page budget, the absolute data locations (DABS entries)
// and the device-file and path helpers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ChipInfo;
struct MemorySpace;
struct MemClass;
struct asm_sym;

struct DabsEntry {
    uint32_t space;    // character code of the space
    uint64_t address;
    uint64_t size;
    std::string name;  // empty when no symbol is bound
};

struct DevState {
    ChipInfo* chip = nullptr;            // the selected device record
    const char* chip_path = nullptr;     // -C device file, or null for the installed files
    uint64_t rom_option = 0;             // -R program-memory size
    uint32_t bank_bits = 0;              // cached bank-select bit count, 0 = not computed
    bool indel = false;                  // -indel: the debugger's program-memory reserve
    bool xident = false;                 // --xident machine name
    bool short_paths = false;            // --lib
    const char* inst_dir = nullptr;      // installation directory that --lib cuts off (found on first use)
    MemorySpace* spaces = nullptr;       // holds the --prog class
    MemClass* prog_class = nullptr;      // the "program" class of --prog, or null
    std::vector<DabsEntry> dabs;         // in creation order
};

extern DevState dev_state;

void dev_reset();

bool chip_is_e14();
bool chip_is_12();
bool chip_is_12e();
bool chip_is_12ie();
bool chip_is_12any();
bool chip_is_14();
bool chip_is_14e();
bool chip_is_14any();
bool chip_has_arch(uint32_t mask);
uint32_t chip_arch();
const char* chip_name();
const char* chip_arch_name();
const char* chip_ident_name();
uint64_t page_budget();
uint32_t page_mask();
uint32_t page_bits();
uint64_t rom_size();
uint32_t insn_word_mask();
uint32_t bank_bits();
uint32_t bank_count();
// Width of the bank number that movlb and banksel load.
uint32_t bank_select_bits();
int select_chip(const char* name);
bool chip_in_idloc(uint64_t address);
bool chip_in_config(uint64_t address);
uint64_t chip_idloc_base();
uint64_t chip_config_base();
void dabs_add(uint32_t space, uint64_t address, uint64_t size, asm_sym* symbol);
void dlabs_enter(uint32_t space, uint64_t address, uint64_t size, asm_sym* symbol);
// The --prog option word: the "program" class and its ranges.
void dev_prog_option(const char* word);

void util_setChipInfoPath(const char* path);
ChipInfo* util_readChip(const char* name);
ChipInfo* util_loadChip(const char* name);
void util_setShortPaths(bool on);
const char* util_shortPath(const char* path);
