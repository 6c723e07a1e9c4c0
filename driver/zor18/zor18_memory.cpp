// Range classification of the 18-family memory model.
#include "zor18_memory.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_map>

#include "alert.h"
#include "chipinfo.h"
#include "family.h"
#include "family_defaults.h"
#include "hash.h"
#include "lkrfile.h"
#include "memclass.h"
#include "qvt/pro/chip.h"
#include "strcache.h"
#include "vector.h"

namespace {
// Maps address ranges of a device to memory classes and keeps each class's ranges and used parts.
// A range is first classified into pieces of a region kind, and a table from kind to classes then
// says which classes each piece feeds, so the model must be built before ranges are added. Later
// steps edit the same classes: reservations, the code offset, debugger ranges, linker-script
// regions, pruning and the stack choice. The static state holds plain pointers to the classes, so
// a class has to be forgotten here before it is freed.
struct MemoryState {
    bool program_saved = false;         // --codeoffset saved the program-memory range
    uint32_t program_first = 0, program_last = 0;
    std::vector<std::vector<MemClass*>> by_kind;  // region kind -> the classes it feeds, in table order
    std::vector<MemClass*> classes;               // every class made, in table order
    std::unordered_map<const MemClass*, uint32_t> boundary;                 // each class's boundary size
    std::vector<std::pair<uint32_t, uint32_t>> debug_rom[2], debug_ram[2];  // [0] INDEL2, [1] FULVOR reservations
    uint32_t reset_vector = 0;                    // set by --codeoffset
    std::vector<std::pair<const char*, const char*>> script_sections;  // linker script: section -> region name
};
MemoryState mem;

struct Span {
    // Both ends are inclusive, so a span is never empty and can reach 0xFFFFFFFF.
    uint32_t first, last;
};

// Takes the part of every remainder span inside [lo, hi] as pieces of `kind`.
void take(std::vector<Span>& rest, uint32_t lo, uint32_t hi, uint32_t kind, std::vector<RangePiece>& out) {
    // Builds the new remainder beside the old one. Taking 0x80 to 0xFF from a span 0 to 0x1FF
    // emits that piece and leaves 0 to 0x7F and 0x100 to 0x1FF.
    std::vector<Span> left;
    for (const Span& s : rest) {
        const uint32_t a = std::max(s.first, lo), b = std::min(s.last, hi);
        if (a > b || s.last < lo || s.first > hi) {
            left.push_back(s);
            continue;
        }
        out.push_back(RangePiece{kind, a, b});
        // The comparisons also protect the arithmetic: a - 1 is computed only when a is above the
        // span's start, and b + 1 only when b is below its end, so neither can wrap.
        if (s.first < a) left.push_back(Span{s.first, a - 1});
        if (b < s.last) left.push_back(Span{b + 1, s.last});
    }
    rest.swap(left);
}

void take_region(std::vector<Span>& rest, const AddrRange& r, uint32_t kind, std::vector<RangePiece>& out) {
    // A device states an absent region as 0 to 0; without this test address 0 would be claimed for
    // it.
    if (r.lo == 0 && r.hi == 0) return;
    take(rest, r.lo, r.hi, kind, out);
}

const ChipRange* range_at(Vector* v, uint32_t i) { return static_cast<const ChipRange*>(vec_elementAt(v, i)); }
}  // namespace

void zor18_saveProgramRange(uint32_t first, uint32_t last) {
    mem.program_saved = true;
    mem.program_first = first;
    mem.program_last = last;
}

void zor18_memoryReset() { mem = MemoryState{}; }

std::vector<RangePiece> classify_range(const ChipInfo* chip, int side, uint32_t first, uint32_t last,
                                       bool* dropped) {
    // Each region takes its share of what is still unclaimed, so the order of the calls is the
    // priority and the pieces never overlap. For data, 0 to 0x1FF on a device with common memory 0
    // to 0x5F and banks from 0x60 and 0x100 gives a common piece, a bank 0 piece and a bank 1
    // piece.
    std::vector<RangePiece> out;
    std::vector<Span> rest{Span{first, last}};
    const ChipDevice& c = chip->c_chip;
    if (side == SIDE_PROGRAM) {
        // The narrow regions come before program memory, whose range can span the whole address
        // space and would swallow them.
        take_region(rest, c.cfgmem, REGION_CONFIG, out);
        take_region(rest, c.useridmem, REGION_IDLOC, out);
        take_region(rest, c.eeprom, REGION_EEPROM, out);
        take_region(rest, c.devidmem, REGION_DEVID, out);
        // Once a program range is saved, addresses outside it stay unclaimed and may be reported
        // as dropped; without one, program memory takes everything that remains.
        if (mem.program_saved) take(rest, mem.program_first, mem.program_last, REGION_PROGRAM, out);
        else take(rest, 0, UINT32_MAX, REGION_PROGRAM, out);
        take_region(rest, c.extmem, REGION_EXTROM, out);
    } else {
        take_region(rest, c.common, REGION_COMMON, out);
        for (uint32_t i = 0; c.gprbanks && i < vec_size(c.gprbanks); i++) {
            const ChipRange* r = range_at(c.gprbanks, i);
            // The whole range belongs to the bank of its start address: 0x180 to 0x2FF counts
            // entirely as bank 1.
            if (r->lo || r->hi) take(rest, r->lo, r->hi, REGION_BANK0 + r->lo / 256, out);
        }
        for (uint32_t i = 0; c.sfrbanks && i < vec_size(c.sfrbanks); i++) {
            const ChipRange* r = range_at(c.sfrbanks, i);
            if (r->lo || r->hi) take(rest, r->lo, r->hi, REGION_SFR, out);
        }
        take_region(rest, c.extmem, REGION_EXTRAM, out);
    }
    if (dropped) *dropped = false;
    // Nothing claimed at all raises a message, fatal for data memory. A partly claimed range only
    // sets the flag, and a caller that passes null learns nothing of the loss.
    if (!rest.empty() && out.empty()) {
        if (side == SIDE_DATA) alert_fatal(1054 /* "additional RAM range out of bounds" */);
        alert_raise(1411 /* "additional ROM range out of bounds" */);
    } else if (!rest.empty() && dropped) {
        *dropped = true;
    }
    // The pieces were collected in priority order; callers get them in address order.
    std::sort(out.begin(), out.end(), [](const RangePiece& a, const RangePiece& b) { return a.first < b.first; });
    return out;
}

int zor18_reserve_object_range(MemorySpace* spaces, const ObjectRange* range) {
    // The result 0 means that the class is not named or not known. Ranges that turn out to cover
    // nothing still return 1, as they need no further handling.
    if (!range->class_name) return 0;
    const MemClass* cls = find_class_any(spaces, range->class_name);
    if (!cls) return 0;
    // Must come before the last address is computed, since start + 0 - 1 would lie below the
    // start.
    if (range->size == 0) return 1;
    // Bounds beyond the 32-bit address range cover nothing that can be placed.
    const uint64_t last = range->start + range->size - 1;
    // The second test catches a 64-bit sum that wrapped around.
    if (range->start > UINT32_MAX || last < range->start) return 1;
    const uint32_t hi = last > UINT32_MAX ? UINT32_MAX : uint32_t(last);
    // Marks the range used in every class of the space, not just the named one, because the
    // classes of a space overlap in addresses and another could otherwise hand out the same bytes.
    for (MemClass* k = cls->mc_space ? cls->mc_space->ms_classes : nullptr; k; k = k->mc_next)
        add_class_range(k, MC_USED, uint32_t(range->start), hi, 0);
    return 1;
}

namespace {
// These values index the space array in zor18_build_memory_model, so the two must keep the same
// order.
enum : uint32_t { SP_CODE, SP_DATA, SP_CONFIG, SP_IDLOC, SP_EEDATA };
// A flag rather than a region kind: bank kinds are numbered per device and do not fit into a
// 32-bit mask, so the kinds tested through kind_bit have to stay below 31.
constexpr uint32_t kBanks = 1u << 31;  // feeds from every bank kind
constexpr uint32_t kind_bit(uint32_t k) { return 1u << k; }

// The classes of the 18 family: name, space, boundary size, class word, kinds that feed it.
struct ClassRow {
    const char* name;
    uint32_t space;
    uint32_t boundary;
    uint64_t flags;
    uint32_t kinds;
};
// The rows are walked in this order to make the classes, and zor18_class returns the first match,
// so names should stay unique.
const ClassRow kClassRows[] = {
    {"CODE", SP_CODE, 0, 0, kind_bit(REGION_PROGRAM) | kind_bit(REGION_EXTROM)},
    {"CONST", SP_CODE, 0, 0, kind_bit(REGION_PROGRAM) | kind_bit(REGION_EXTROM)},
    {"SMALLCONST", SP_CODE, 256, 0, kind_bit(REGION_PROGRAM) | kind_bit(REGION_EXTROM)},
    {"MEDIUMCONST", SP_CODE, 0x10000, 0, kind_bit(REGION_PROGRAM) | kind_bit(REGION_EXTROM)},
    {"FARRAM", SP_CODE, 0, 4, kind_bit(REGION_EXTRAM)},
    {"COMRAM", SP_DATA, 0, 8, kind_bit(REGION_COMMON)},
    {"ABS1", SP_DATA, 0, 0, kBanks | kind_bit(REGION_COMMON)},
    {"BIGRAM", SP_DATA, 0, 0, kBanks | kind_bit(REGION_COMMON)},
    {"RAM", SP_DATA, 256, 0, kBanks},
    {nullptr, SP_DATA, 256, 0, 0},  // BANK0 ... BANKn go here
    {"SFR", SP_DATA, 256, 0, kind_bit(REGION_SFR)},
    {"CONFIG", SP_CONFIG, 0, 0, kind_bit(REGION_CONFIG)},
    {"IDLOC", SP_IDLOC, 0, 0, kind_bit(REGION_IDLOC)},
    {"EEDATA", SP_EEDATA, 0, 0, kind_bit(REGION_EEPROM)},
};
// Class words for banks 0 to 3; higher banks get 0.
const uint64_t kBankFlags[] = {0x8000, 0x10000, 0x20000, 0x40000};

// `bank` is the bank a BANKn class holds (UINT32_MAX for the other classes);
// `banks` the banks that can hold memory at all.
void make_class(MemorySpace* space, const char* name, uint32_t boundary, uint64_t flags, uint32_t kinds, uint32_t bank,
                const std::vector<uint32_t>& banks) {
    // Registers the class under each kind that feeds it, which is what later routes the ranges to
    // it. BANK2 is entered under REGION_BANK0 + 2 alone, while RAM is entered under each bank that
    // has memory. The kind table must already be sized for those indexes.
    MemClass* k = add_class(space, cache_string(name), MEM_UNIT_BYTE, 0, 0, flags);
    mem.classes.push_back(k);
    mem.boundary[k] = boundary;
    for (uint32_t kind = 1; kind < REGION_BANK0; kind++)
        if (kinds & kind_bit(kind)) mem.by_kind[kind].push_back(k);
    if (kinds & kBanks)
        for (uint32_t n : banks) mem.by_kind[REGION_BANK0 + n].push_back(k);
    else if (bank != UINT32_MAX)
        mem.by_kind[REGION_BANK0 + bank].push_back(k);
}

uint32_t boundary_of(const MemClass* k) {
    // A class missing from the table counts as having no boundary.
    auto it = mem.boundary.find(k);
    return it == mem.boundary.end() ? 0 : it->second;
}

// Only a general-purpose range feeds a bank kind (its start's bank), so the
// banks below 2^BSRBITS that such a range starts in are the ones a BANKn
// class can ever get memory in; the others would be pruned empty. Making
// just these keeps a device that claims a huge bank-select width cheap.
std::vector<uint32_t> banks_with_memory(const ChipDevice& c, uint32_t bank_count) {
    // The set removes duplicates, as several ranges may start in one bank, and yields the banks in
    // ascending order.
    std::set<uint32_t> in_use;
    for (uint32_t i = 0; c.gprbanks && i < vec_size(c.gprbanks); i++) {
        const ChipRange* r = range_at(c.gprbanks, i);
        if ((r->lo || r->hi) && r->lo / 256 < bank_count) in_use.insert(r->lo / 256);
    }
    return {in_use.begin(), in_use.end()};
}
}  // namespace

void zor18_build_memory_model(const ChipInfo* chip, MemorySpace** spaces, MemorySpace* code, MemorySpace* data,
                              uint64_t errata) {
    const ChipDevice& c = chip->c_chip;
    // Bounds the shift and the size of the kind table: 4 bank-select bits give 16 banks, and
    // widths of 16 or more all give 65536.
    const uint32_t banks = c.bsrbits < 16 ? 1u << c.bsrbits : 1u << 16;
    // A model built again (another --chip) starts from nothing of the last one.
    mem.classes.clear();
    mem.boundary.clear();
    mem.by_kind.assign(REGION_BANK0 + banks, {});
    const std::vector<uint32_t> with_memory = banks_with_memory(c, banks);
    MemorySpace* space[] = {code, data, family_add_space(spaces, "config", 4, "Configuration bits"),
                            family_add_space(spaces, "idloc", 5, "ID Location space"),
                            family_add_space(spaces, "eedata", 3, "EEPROM space")};
    for (const ClassRow& row : kClassRows) {
        // A space that could not be supplied leaves its classes out, so later lookups by name have
        // to allow for null.
        if (!space[row.space]) continue;
        if (!row.name) {
            for (uint32_t n : with_memory)
                make_class(space[row.space], cache_sprintf("BANK%u", n), 256, n < 4 ? kBankFlags[n] : 0, 0, n,
                           with_memory);
            continue;
        }
        // With errata bit 0 set, CODE gets a boundary of 0x4000 instead of none.
        const uint32_t boundary = std::strcmp(row.name, "CODE") == 0 && (errata & 0x1) ? 0x4000 : row.boundary;
        make_class(space[row.space], row.name, boundary, row.flags, row.kinds, UINT32_MAX, with_memory);
    }
    // The device's own memory, before any --rom or --ram edits it.
    if (!(c.common.lo == 0 && c.common.hi == 0)) zor18_add_range(chip, SIDE_DATA, c.common.lo, c.common.hi, MC_RANGES);
    for (Vector* list : {c.gprbanks, c.sfrbanks})
        for (uint32_t i = 0; list && i < vec_size(list); i++) {
            const ChipRange* r = range_at(list, i);
            zor18_add_range(chip, SIDE_DATA, r->lo, r->hi, MC_RANGES);
        }
    // The classes and the kind table have to be complete by this point, because adding a range
    // only reaches classes already registered. A top address of 0 means no program memory.
    if (c.romtop) zor18_add_range(chip, SIDE_PROGRAM, 0, c.romtop, MC_RANGES);
    for (const AddrRange* r : {&c.cfgmem, &c.useridmem, &c.eeprom})
        if (!(r->lo == 0 && r->hi == 0)) zor18_add_range(chip, SIDE_PROGRAM, r->lo, r->hi, MC_RANGES);
}

bool zor18_add_range(const ChipInfo* chip, int side, uint32_t first, uint32_t last, int list) {
    bool dropped = false;
    for (const RangePiece& p : classify_range(chip, side, first, last, &dropped)) {
        // A bank beyond the device's bank-select width has a kind past the end of the table and
        // feeds nothing.
        if (p.kind >= mem.by_kind.size()) continue;
        // One piece feeds several classes: memory in bank 1 goes to ABS1, BIGRAM, RAM and BANK1,
        // each with its own boundary size.
        for (MemClass* k : mem.by_kind[p.kind]) add_class_range(k, list, p.first, p.last, boundary_of(k));
    }
    return dropped;
}

void zor18_reserve_program(const ChipInfo* chip, uint32_t first, uint32_t last) {
    const ChipDevice& c = chip->c_chip;
    std::vector<Span> rest{Span{first, last}};
    // Collects the excluded pieces under the otherwise unused kind 0; only the remainder matters,
    // and the list is thrown away.
    std::vector<RangePiece> kept_out;
    // Configuration, ID and device-ID addresses are never taken out of use.
    for (const AddrRange* r : {&c.cfgmem, &c.useridmem, &c.devidmem}) take_region(rest, *r, 0, kept_out);
    for (const Span& s : rest) zor18_add_range(chip, SIDE_PROGRAM, s.first, s.last, MC_USED);
}

MemClass* zor18_class(const char* name) {
    // Null when the class was never made or has been dropped, which callers test for.
    for (MemClass* k : mem.classes)
        if (std::strcmp(k->mc_name, name) == 0) return k;
    return nullptr;
}

void zor18_finish_classes(const ChipInfo* chip, bool clink, bool xinst) {
    const ChipDevice& c = chip->c_chip;
    const bool common = !(c.common.lo == 0 && c.common.hi == 0);
    MemClass* comram = zor18_class("COMRAM");
    MemClass* bigram = zor18_class("BIGRAM");
    MemClass* ram = zor18_class("RAM");
    if (clink && common) {
        // Sets aside the first byte of common memory in both classes that can allocate it.
        for (MemClass* k : {comram, bigram})
            if (k) add_class_range(k, MC_USED, c.common.lo, c.common.lo, 0);
    }
    if (xinst && common) {
        MemClass* bank = zor18_class(cache_sprintf("BANK%u", c.common.lo / 256));
        // Extends RAM and the bank down to address 0. With common memory 0 to 0x7F and a bank that
        // begins at 0x80, both gain 0 to 0x7F, then lose 0x60 to 0x7F again as used, and COMRAM
        // loses 0 to 0x5F. The first 96 bytes thus move from COMRAM to the bank, and the rest
        // stays with COMRAM.
        if (bank && bank->mc_ranges && bank->mc_ranges->lo > 0) {
            for (MemClass* k : {ram, bank})
                if (k) add_class_range(k, MC_RANGES, 0, bank->mc_ranges->lo - 1, boundary_of(k));
        }
        if (c.common.hi > c.common.lo + 96)
            for (MemClass* k : {ram, bank})
                if (k) add_class_range(k, MC_USED, c.common.lo + 96, c.common.hi, 0);
        if (comram) add_class_range(comram, MC_USED, c.common.lo, c.common.lo + 95, 0);
    }
    // Constant addresses must not overlap RAM addresses.
    if (bigram && bigram->mc_ranges) {
        const uint32_t top = class_top(bigram);
        // Rounds the highest BIGRAM address up to the end of its 256-byte page, so 0xF5F becomes
        // 0xFFF.
        const uint32_t t = ((top | 255u) + 1) - 1;
        if (MemClass* medium = zor18_class("MEDIUMCONST"); medium && medium->mc_ranges) {
            const uint32_t medium_top = class_top(medium);
            // Blocks the low part of every 64 KiB block. With t = 0xFFF and a class top of
            // 0x1FFFF, the ranges 0 to 0xFFF and 0x10000 to 0x10FFF become used. The 64-bit
            // counter lets the loop end even when the top is near 0xFFFFFFFF, where a 32-bit one
            // would wrap.
            for (uint64_t base = 0; base <= medium_top; base += 0x10000)
                add_class_range(medium, MC_USED, uint32_t(base), uint32_t(base + t), 0);
        }
        if (MemClass* small = zor18_class("SMALLCONST")) add_class_range(small, MC_USED, 0, t, 0);
    }
}

void zor18_noteDebugRange(int key, uint32_t first, uint32_t last) {
    // The ranges are only stored here, and they take effect when zor18_reserveDebugger selects
    // their group. Other keys are ignored.
    switch (key) {
    case 4: mem.debug_ram[0].push_back({first, last}); break;  // INDEL2RAM
    case 5: mem.debug_rom[0].push_back({first, last}); break;  // INDEL2ROM
    case 8: mem.debug_rom[1].push_back({first, last}); break;  // FULVORROM
    case 9: mem.debug_ram[1].push_back({first, last}); break;  // FULVORRAM
    default: break;
    }
}

int zor18_reserveDebugger(uint64_t debugger) {
    int which = -1;
    if (debugger == 0x4 || debugger == 0x10) which = 0;                         // indel2, promla2
    else if (debugger == 0x8 || debugger == 0x20 || debugger == 0x40) which = 1;  // indel3, promla3, fulvor
    // The result 0 means a debugger without a group; a known one returns 1 even when no ranges
    // were noted for it.
    if (which < 0) return 0;
    for (MemClass* k : mem.classes) {
        // The name of a class's space selects the ROM or the RAM list; classes of other spaces get
        // no list and stay unchanged.
        const char* space = k->mc_space ? k->mc_space->ms_name : "";
        const auto* list = std::strcmp(space, "code") == 0 ? &mem.debug_rom[which]
                           : std::strcmp(space, "data") == 0 ? &mem.debug_ram[which] : nullptr;
        for (size_t i = 0; list && i < list->size(); i++) add_class_range(k, MC_USED, (*list)[i].first, (*list)[i].second, 0);
    }
    return 1;
}

bool zor18_codeOffset(const ChipInfo* chip, uint64_t offset, uint32_t* reserve_first, uint32_t* reserve_last) {
    const uint32_t end = chip->c_chip.romtop;
    // Only the first call takes the range from the device. A later one goes on from the range
    // already moved, so the part to reserve starts at the previous offset.
    if (!mem.program_saved) zor18_saveProgramRange(0, end);
    const uint32_t start = mem.program_first;
    // The caller has to reserve the reported range itself. With a top of 0x7FFF, an offset of
    // 0x800 reports 0 to 0x7FF and leaves program memory from 0x800. An offset not above the
    // current start returns false and leaves both outputs unset.
    const bool reserve = offset > start;
    if (reserve) {
        *reserve_first = start;
        *reserve_last = uint32_t(std::min<uint64_t>(offset - 1, UINT32_MAX));
    }
    // The program start is held at the device's top address, while the reset vector keeps an
    // offset beyond it, limited only to 32 bits.
    mem.program_first = uint32_t(std::min<uint64_t>(offset, end));
    mem.reset_vector = uint32_t(std::min<uint64_t>(offset, UINT32_MAX));
    return reserve;
}

uint32_t zor18_resetVector() { return mem.reset_vector; }

namespace {
// The psects the memory summary knows: name, class, unit, description.
struct PsectRow {
    const char* name;
    // Has to match a class name of the model; a row whose class does not exist is left out without
    // a message.
    const char* cls;
    uint32_t unit;
    const char* text;
    int only;  // 0 always, 1 not on ZOR18V chips, 2 with an EEPROM space
};
const PsectRow kPsectRows[] = {
    {"rdata", "COMRAM", 2, "Near RAM initialized data", 0},
    {"irdata", "CODE", 2, "Near RAM initialized data (ROM image)", 0},
    {"rbss", "COMRAM", 2, "Near RAM variables", 0},
    {"bss", "RAM", 2, "RAM variables", 0},
    {"idata", "CODE", 2, "RAM initialized data (ROM image)", 0},
    {"data", "RAM", 2, "RAM initialized data", 0},
    {"rbit", "COMRAM", 1, "Bit variables", 0},
    {"text", "CODE", 2, "Program and library code", 0},
    {"ftext0", "CODE", 2, "Arithmetic routine code", 0},
    {"init", "CODE", 2, "Initialization code", 0},
    {"intentry", "CODE", 2, "Interrupt context entry code", 1},
    {"intcode", "CODE", 2, "Interrupt service routine", 1},
    {"intcode_body", "CODE", 2, "Interrupt service routine", 1},
    {"intret", "CODE", 2, "Interrupt context return code", 1},
    {"ctext", "CODE", 2, "Program and library code", 0},
    {"powerup", "CODE", 2, "Power on reset code", 0},
    {"vectors", "CODE", 2, "Rest vector", 0},
    {"clrtext", "CODE", 2, "Memory clearing code", 0},
    {"const", "CONST", 2, "Strings and constant data", 0},
    {"struct", "COMRAM", 2, "Structure return area", 0},
    {"intsave_r", "BIGRAM", 2, "Registers saved on interrupt", 0},
    {"temp", "COMRAM", 2, "Temporary RAM data", 0},
    {"eeprom_da", "EEDATA", 2, "User-programmed EEPROM data", 2},
    {"config", "CONFIG", 2, "Device configuration words", 0},
    {"idloc", "IDLOC", 2, "User ID registers", 0},
    {"nvbit", "COMRAM", 1, "Persistent bit variables", 0},
    {"bitnvCOMRAM", "COMRAM", 1, "Persistent bit variables", 0},
    {"bitbssCOMRAM", "COMRAM", 1, "Bit variables", 0},
    {"nvrram", "COMRAM", 2, "Persistent Near RAM variables", 0},
    {"bigbss", "BIGRAM", 2, "Large RAM variables", 0},
    {"bigdata", "BIGRAM", 2, "Large initialized RAM variables", 0},
    {"ibigdata", "CODE", 2, "Large initialized RAM variables (ROM image)", 0},
    {"ifardata", "CODE", 2, "Off-chip initialized variables (ROM image)", 0},
    {"farbss", "FARRAM", 2, "Off-chip variables", 0},
    {"fardata", "FARRAM", 2, "Off-chip initialized variables", 0},
};
}  // namespace

void zor18_declare_psects(MemorySpace* stack_space, bool vectored, bool eeprom_space) {
    if (stack_space) {
        MemClass* stack = add_class(stack_space, cache_string("STACK"), MEM_UNIT_BYTE, 0, 0, 0);
        // Gives the class a placeholder range, since prune_empty_classes drops a class that has
        // none. As the smallest possible range, it loses to any larger free one when the stack is
        // chosen.
        if (!stack->mc_ranges) add_class_range(stack, MC_RANGES, 0, 0, 0);
        add_psect(stack, cache_string("stack"), 2, cache_string("Data stack space"), 0, 0, 0);
    }
    for (const PsectRow& p : kPsectRows) {
        if ((p.only == 1 && vectored) || (p.only == 2 && !eeprom_space)) continue;
        if (MemClass* k = zor18_class(p.cls)) add_psect(k, cache_string(p.name), p.unit, cache_string(p.text), 0, 0, 0);
    }
}

MemorySpace* zor18_make_stack_space(MemorySpace** spaces) {
    return family_add_space(spaces, "stack", 2, "Data stack space");
}

namespace {
// The model forgets a class before it is freed, so no table keeps it.
void forget_class(const MemClass* cls) {
    for (size_t i = 0; i < mem.classes.size(); i++)
        if (mem.classes[i] == cls) {
            mem.classes.erase(mem.classes.begin() + long(i));
            break;
        }
    // The boundary entry and the kind lists must go as well: a later range of a kind that still
    // listed the class would be written to freed memory.
    mem.boundary.erase(cls);
    for (auto& feeds : mem.by_kind) std::erase(feeds, cls);
}
}  // namespace

void zor18_drop_class(MemClass* cls) {
    if (!cls) return;
    // The order matters: the model's tables are cleared and the class is unlinked from its space
    // while the pointer is still valid, and freeing comes last.
    forget_class(cls);
    remove_class(cls->mc_space, cls);
    free_class(cls);
}

void prune_empty_classes(MemorySpace** spaces, MemorySpace** code, MemorySpace** data) {
    for (MemorySpace* s = *spaces; s; s = s->ms_next)
        for (MemClass* k = s->ms_classes; k;) {
            // The successor is read first because dropping the class frees it.
            MemClass* next = k->mc_next;
            if (!k->mc_ranges) zor18_drop_class(k);
            k = next;
        }
    bool program_went = false;
    // The code space must come before config in this list, because config is removed along with it
    // even when it still has classes. Spaces not named here, such as the stack's, stay even when
    // empty.
    for (const char* name : {"data", "code", "config", "idloc", "eedata"}) {
        MemorySpace* s = find_memory_space(*spaces, name);
        if (!s) continue;
        const bool config_orphaned = program_went && std::strcmp(name, "config") == 0;
        if (s->ms_classes && !config_orphaned) continue;
        for (MemClass* k = s->ms_classes; k;) {
            MemClass* next = k->mc_next;
            zor18_drop_class(k);
            k = next;
        }
        if (std::strcmp(name, "code") == 0) program_went = true;
        // The caller's own pointers are cleared before the space is removed, so that they do not
        // outlive it.
        if (s == *code) *code = nullptr;
        if (s == *data) *data = nullptr;
        remove_memory_space(spaces, s);
    }
}

bool zor18_choose_stack_range(MemorySpace* stack_space, uint32_t* first, uint32_t* last) {
    MemClass* stack = stack_space ? find_class(stack_space, "STACK") : nullptr;
    if (!stack) return false;
    AddrRange* free_list = subtract_ranges(stack->mc_ranges, stack->mc_used);
    const AddrRange* best = nullptr;
    // Compares lengths in 64 bits and keeps the earlier of two equal ranges. With 0x60 to 0xFF and
    // 0x200 to 0x4FF free, the second is chosen.
    for (const AddrRange* r = free_list; r; r = r->next)
        if (!best || uint64_t(r->hi) - r->lo > uint64_t(best->hi) - best->lo) best = r;
    const bool chosen = best != nullptr;
    if (chosen) {
        *first = best->lo;
        *last = best->hi;
    }
    // The bounds have been copied out by now, so the temporary list can go whether or not a range
    // was found.
    free_range_list(free_list);
    if (!chosen) return false;
    // The class is reduced to the chosen range with nothing used, so running the choice again
    // without new ranges gives the same answer.
    free_range_list(stack->mc_ranges);
    free_range_list(stack->mc_used);
    stack->mc_ranges = stack->mc_used = nullptr;
    add_class_range(stack, MC_RANGES, *first, *last, 0);
    return true;
}

// ---- linker-script regions ----------------------------------------------------------
namespace {
// Classes that a script region never takes ranges away from.
bool kept_from_scripts(const MemClass* k) {
    for (const char* name : {"CONFIG", "SFR", "IDLOC", "EEDATA", "ABS1", "FARRAM"})
        if (std::strcmp(k->mc_name, name) == 0) return true;
    return false;
}
}  // namespace

void zor18_add_script_region(const ChipInfo* chip, MemorySpace* code, MemorySpace* data, const MemRegion* region) {
    if (!chip || !region) return;
    // Every region type other than a code page is handled as data memory.
    const bool program = region->type == MEMR_CODEPAGE;
    MemorySpace* space = program ? code : data;
    // A region that sections are placed in becomes a class of its own name.
    MemClass* own = nullptr;
    if (space && region->sections && vec_size(region->sections)) {
        // A region named like an existing class, for instance CODE, adds to that class instead of
        // making a second one of the same name.
        own = zor18_class(region->name);
        if (!own) {
            // Made without feeding kinds, so only the ranges of its own region reach it.
            // make_class appends to the class list, which is why the new class is found at the
            // back.
            make_class(space, region->name, 0, 0, 0, UINT32_MAX, {});
            own = mem.classes.back();
        }
    }
    for (uint32_t i = 0; i < vec_size(region->ranges); i++) {
        const MemRange* r = static_cast<MemRange*>(vec_elementAt(region->ranges, i));
        if (r->end_addr > UINT32_MAX) continue;  // beyond every device's address space
        bool dropped = false;
        for (const RangePiece& p : classify_range(chip, program ? SIDE_PROGRAM : SIDE_DATA, uint32_t(r->start_addr),
                                                  uint32_t(r->end_addr), &dropped)) {
            if (own) add_class_range(own, MC_RANGES, p.first, p.last, 0);
            if (p.kind >= mem.by_kind.size()) continue;
            for (MemClass* k : mem.by_kind[p.kind]) {
                // Marks the piece used as well as present in the general classes, so that the
                // linker places nothing there by itself and only the region's own class can
                // allocate it. An unprotected region without sections is added as ordinary memory.
                // The classes kept from scripts gain the range but are not marked.
                if ((own || r->is_protected) && !kept_from_scripts(k))
                    add_class_range(k, MC_USED, p.first, p.last, boundary_of(k));
                add_class_range(k, MC_RANGES, p.first, p.last, boundary_of(k));
            }
        }
    }
}

void zor18_apply_linker_script(const ChipInfo* chip, MemorySpace* code, MemorySpace* data,
                               const LinkerCommandFile* lc) {
    if (!lc) return;
    // The script's regions replace the device's default ranges.
    for (MemorySpace* s : {code, data})
        for (MemClass* k = s ? s->ms_classes : nullptr; k; k = k->mc_next) {
            // Only the ranges are cleared; the used parts stay, so earlier reservations still
            // apply to what the script adds. The pointer is reset because the regions below append
            // to the list.
            free_range_list(k->mc_ranges);
            k->mc_ranges = nullptr;
        }
    mem.script_sections.clear();
    for (uint32_t i = 0; i < vec_size(lc->sections); i++) {
        const LkrSection* sec = static_cast<LkrSection*>(vec_elementAt(lc->sections, i));
        // Stores the pointers rather than copies, so the script's strings must live as long as
        // lookups are made. Sections without a region are not recorded.
        if (sec->region) mem.script_sections.emplace_back(sec->name, sec->region->name);
    }
    // ROM regions are entered before RAM regions. The vector of values is made for each table and
    // destroyed after its loop.
    for (HashTable* table : {lc->rom_regions, lc->ram_regions}) {
        Vector* regions = hash_values(table);
        for (uint32_t i = 0; i < vec_size(regions); i++)
            zor18_add_script_region(chip, code, data, static_cast<MemRegion*>(vec_elementAt(regions, i)));
        vec_destroy(regions);
    }
}

const char* zor18_script_section_region(const char* section) {
    // Returns the region of the first entry that matches, and null for a null or unlisted section.
    for (const auto& [name, region] : mem.script_sections)
        if (section && std::strcmp(name, section) == 0) return region;
    return nullptr;
}
