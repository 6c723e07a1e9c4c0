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
    DevState() = default;
    ~DevState();  // frees the --prog class
    DevState(const DevState&) = delete;
    DevState& operator=(const DevState&) = delete;

    ChipInfo* chip = nullptr;            // the selected device record
    const char* chip_path = nullptr;     // -C device file, or null for the installed files
    uint64_t rom_option = 0;             // -R program-memory size
    mutable uint32_t bank_bits = 0;      // cached bank-select bit count, 0 = not computed
    bool indel = false;                  // -indel: the debugger's program-memory reserve
    bool xident = false;                 // --xident machine name
    bool short_paths = false;            // --lib
    mutable const char* inst_dir = nullptr;  // installation directory that --lib cuts off (found on first use)
    MemorySpace* spaces = nullptr;       // holds the --prog class
    MemClass* prog_class = nullptr;      // the "program" class of --prog, or null
    std::vector<DabsEntry> dabs;         // in creation order
};


bool chip_is_e14(const DevState& dev);
bool chip_is_12(const DevState& dev);
bool chip_is_12e(const DevState& dev);
bool chip_is_12ie(const DevState& dev);
bool chip_is_12any(const DevState& dev);
bool chip_is_14(const DevState& dev);
bool chip_is_14e(const DevState& dev);
bool chip_is_14any(const DevState& dev);
bool chip_has_arch(const DevState& dev, uint32_t mask);
uint32_t chip_arch(const DevState& dev);
const char* chip_name(const DevState& dev);
const char* chip_arch_name(const DevState& dev);
const char* chip_ident_name(const DevState& dev);
uint64_t page_budget(const DevState& dev);
uint32_t page_mask(const DevState& dev);
uint32_t page_bits(const DevState& dev);
uint64_t rom_size(const DevState& dev);
uint32_t insn_word_mask(const DevState& dev);
uint32_t bank_bits(const DevState& dev);
uint32_t bank_count(const DevState& dev);
// Width of the bank number that movlb and banksel load.
uint32_t bank_select_bits(const DevState& dev);
int select_chip(DevState& dev, const char* name);
bool chip_in_idloc(const DevState& dev, uint64_t address);
bool chip_in_config(const DevState& dev, uint64_t address);
uint64_t chip_idloc_base(const DevState& dev);
uint64_t chip_config_base(const DevState& dev);
void dabs_add(DevState& dev, uint32_t space, uint64_t address, uint64_t size, asm_sym* symbol);
void dlabs_enter(DevState& dev, uint32_t space, uint64_t address, uint64_t size, asm_sym* symbol);
// The --prog option word: the "program" class and its ranges.
void dev_prog_option(DevState& dev, const char* word);

void util_setChipInfoPath(DevState& dev, const char* path);
ChipInfo* util_readChip(const DevState& dev, const char* name);
ChipInfo* util_loadChip(const DevState& dev, const char* name);
void util_setShortPaths(DevState& dev, bool on);
const char* util_shortPath(const DevState& dev, const char* path);
