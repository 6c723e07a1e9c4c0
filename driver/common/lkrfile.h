// The linker-script model of the 18-family driver: memory regions with their
// address ranges, sections placed in regions, search paths, files and the
// stack, read from one preprocessed ".lkr" script.
#pragma once
#include <cstdint>
#include <cstdio>

struct HashTable;
struct Vector;

enum : int { MEMR_DATABANK = 0, MEMR_SHAREBANK = 1, MEMR_ACCESSBANK = 2, MEMR_CODEPAGE = 3 };

struct MemRange {
    uint64_t start_addr;
    uint64_t end_addr;  // never below start_addr
    bool is_protected;
    bool isFilled;
    uint64_t fill;
};

struct MemRegion {
    const char* name;  // interned
    int type;          // MEMR_*
    Vector* ranges;    // MemRange*, script order
    Vector* sections;  // LkrSection*, made with the first one
};

struct LkrSection {
    const char* name;
    MemRegion* region;
};

struct LkrFileEntry {
    const char* path;
    Vector* paths;  // copy of cmds_paths when the file was read
};

struct LkrStack {
    uint64_t size;
    MemRegion* region;  // a RAM region, or null
};

struct LinkerCommandFile {
    const char* path;
    HashTable* ram_regions;  // name -> MemRegion* (data, shared and access banks)
    HashTable* rom_regions;  // name -> MemRegion* (code pages)
    Vector* sections;        // LkrSection*, script order
    Vector* cmds_files;      // LkrFileEntry*
    Vector* cmds_paths;      // interned paths, script order
    LkrStack* stack;
};

const char* lkr_type_name(int type);
// Reads the preprocessed script; a script that cannot be opened ends the
// driver (status 1). The model is returned whatever the parser reported.
LinkerCommandFile* lkr_open(const char* path);
// The same over an open stream, messages naming `path`.
LinkerCommandFile* lkr_read(FILE* in, const char* path);
void lkr_free(LinkerCommandFile* lc);
void lkr_add_path(LinkerCommandFile* lc, const char* path);
void lkr_add_file(LinkerCommandFile* lc, const char* path);
MemRegion* lkr_add_region(LinkerCommandFile* lc, int type, const char* name, uint64_t start_addr, uint64_t end_addr,
                          bool is_protected, bool isFilled, uint64_t fill);
LkrSection* lkr_add_section(LinkerCommandFile* lc, const char* secName, const char* regionName, bool in_rom);
LkrStack* lkr_set_stack(LinkerCommandFile* lc, uint64_t size, const char* region_name);
// The region of a name among both kinds, or null.
MemRegion* lkr_find_region(const LinkerCommandFile* lc, const char* name);
