// The 10/12/14/16-family memory model: the linker classes built from the
// device record, the --ram/--rom/--codeoffset adjustments, and the set-up
// steps that reserve common RAM, configuration words and ID locations.
#include "zor_memory.h"

#include <cstdlib>

#include "alert.h"
#include "alloc.h"
#include "chipinfo.h"
#include "qvdebug.h"
#include "qvt/pro/chip.h"
#include "strcache.h"
#include "vector.h"

namespace {
// The single copy of the family's state. zor_mem() hands out a reference to it, so a change made
// by one set-up step is seen by the steps after it.
ZorMemoryState g_mem;

constexpr uint32_t CODE_FLAGS = 0x400000;
constexpr uint32_t CARVED_COMMON = 8;

const ChipRange* range_at(Vector* v, uint32_t i) { return static_cast<const ChipRange*>(vec_elementAt(v, i)); }
// A list that was not created counts as empty, so loops over it simply do not run.
uint32_t count(Vector* v) { return v ? vec_size(v) : 0; }

// The search covers the classes of all the driver's spaces, which lets callers reach data, stack
// or configuration classes by name alone. The result is null when the device has no such class.
MemClass* cls(const DriverState& d, const char* name) { return find_class_any(d.spaces, name); }
MemClass* bank_class(const DriverState& d, uint32_t i) { return cls(d, cache_sprintf("BANK%u", i)); }

// Records lo to hi, both inclusive, as used; the class keeps its MC_RANGES entries. A null class
// is skipped, so callers may pass the result of a lookup straight in.
void mark(MemClass* c, uint32_t lo, uint32_t hi) {
    if (c) add_class_range(c, MC_USED, lo, hi, 0);
}

// Find or create: the number, text, unit and flags matter just on the first request for a name.
// Later requests get the existing space whatever they pass, so set-up steps may ask for it in any
// order.
MemorySpace* space_named(DriverState& d, const char* name, uint32_t number, const char* text, uint32_t unit,
                         uint32_t flags) {
    if (MemorySpace* s = find_memory_space(d.spaces, name)) return s;
    MemorySpace rec{};
    rec.ms_name = cache_string(name);
    rec.ms_number = number;
    rec.ms_description = cache_string(text);
    rec.ms_unit = unit;
    rec.ms_flags = flags;
    return add_memory_space(&d.spaces, &rec);
}

// Find or create within one space. A new class takes the unit of its space, which is how CONFIG
// and IDLOC become word classes and STACK a byte class.
MemClass* class_in(MemorySpace* s, const char* name, uint32_t flags) {
    if (MemClass* c = find_class(s, name)) return c;
    return add_class(s, name, s == nullptr ? MEM_UNIT_BYTE : s->ms_unit, 0, 0, flags);
}

MemClass* stack_class(DriverState& d) {
    return class_in(space_named(d, "stack", 2, "Data stack space", MEM_UNIT_BYTE, 256), "STACK", 0);
}

bool inside_common(const ChipInfo* chip, uint32_t lo, uint32_t hi) { return zor_insideCommon(chip, lo, hi); }

// Translates both ends of a banked range to linear addresses and adds the result to the given list
// of the class. Nothing is added when the class is null or the translated ends come out in
// descending order.
void add_linear(const ChipInfo* chip, MemClass* c, int list, uint32_t lo, uint32_t hi) {
    const uint64_t a = chip_bankedToLinear(chip, lo), b = chip_bankedToLinear(chip, hi);
    if (c && b >= a) add_class_range(c, list, uint32_t(a), uint32_t(b), 0);
}

// Lays several classes over the same program memory, 0 to romsize - 1. Since they overlap, a word
// taken out of one has to be taken out of the others too, which zor_reserveProgramRange does.
void code_classes(DriverState& d, uint32_t arch, const ChipZor1x& z) {
    // The caller has checked that romsize is not zero; otherwise the subtraction would wrap. A
    // romsize of 0x800 gives a top of 0x7FF.
    const uint32_t top = uint32_t(z.romsize - 1);
    add_class_range(add_class(d.code_space, "CODE", MEM_UNIT_WORD, 0, 0, CODE_FLAGS), MC_RANGES, 0, top, z.pagesize);
    add_class_range(add_class(d.code_space, "STRCODE", MEM_UNIT_WORD, 0, 0, CODE_FLAGS), MC_RANGES, 0, top, 0);
    add_class_range(add_class(d.code_space, "STRING", MEM_UNIT_WORD, 0, 0, CODE_FLAGS), MC_RANGES, 0, top, 256);
    const bool base = zor_isBaseline(arch);
    MemClass* entry = add_class(d.code_space, "ENTRY", MEM_UNIT_WORD, 0, base ? 256 : 0, CODE_FLAGS);
    add_class_range(entry, MC_RANGES, 0, top, base ? 512 : 256);
    // Baseline devices get no CONST class, so the other program-memory functions leave it out for
    // them as well.
    if (!base) add_class_range(add_class(d.code_space, "CONST", MEM_UNIT_WORD, 0, 0, CODE_FLAGS), MC_RANGES, 0, top, 256);
}

void data_classes(DriverState& d, const ChipInfo* chip, uint32_t arch) {
    const ChipZor1x& z = chip->c_chip.zor1x;
    if (count(z.commons)) {
        MemClass* common = add_class(d.data_space, "COMMON", MEM_UNIT_BYTE, 0, 0, 0);
        // COMMON takes its range from the first common record.
        add_class_range(common, MC_RANGES, range_at(z.commons, 0)->lo, range_at(z.commons, 0)->hi, 0);
    }
    // With no RAM banks listed, no BANKn, RAM, BIGRAM or ABS1 class is made. Later steps then get
    // null from their lookups and have to cope with it.
    if (!count(z.rambanks)) return;
    // The bank classes must exist before the loop over the RAM ranges, because bank_class finds
    // classes and does not create them. A bank that receives no range keeps an empty class.
    for (uint32_t i = 0; i < z.banks; i++) add_class(d.data_space, cache_sprintf("BANK%u", i), MEM_UNIT_BYTE, 0, 0, 0);
    MemClass* ram = add_class(d.data_space, "RAM", MEM_UNIT_BYTE, 0, 0, 0);
    MemClass* big = zor_isEnhanced(arch) ? add_class(d.data_space, "BIGRAM", MEM_UNIT_BYTE, 0, 0, 0) : nullptr;
    MemClass* abs1 = add_class(d.data_space, "ABS1", MEM_UNIT_BYTE, 0, 0, 0);
    for (uint32_t k = 0; k < count(z.rambanks); k++) {
        const ChipRange r = *range_at(z.rambanks, k);
        add_class_range(ram, MC_RANGES, r.lo, r.hi, z.banksize);
        // BIGRAM works in linear addresses, unlike RAM, ABS1 and the banks, so the range is
        // converted first. Ranges inside common RAM are left out of it.
        if (big && !inside_common(chip, r.lo, r.hi)) add_linear(chip, big, MC_RANGES, r.lo, r.hi);
        add_class_range(abs1, MC_RANGES, r.lo, r.hi, 0);
        // Looks for the first bank whose last address reaches r.hi. With a bank size of 128 and
        // r.hi of 0xEF (239), bank 0 ends at 127 and is passed, bank 1 ends at 255 and is taken.
        // The product is formed in 64 bits so that it cannot wrap.
        uint32_t i = 0;
        while (i < z.banks && uint64_t(i + 1) * z.banksize - 1 < r.hi) i++;
        if (i < z.banks) {
            add_class_range(bank_class(d, i), MC_RANGES, r.lo, r.hi, 0);
        } else if (r.hi != 0) {
            alert_raise(1055 /* "RAM range out of bounds (%lX)" */, static_cast<unsigned long>(r.hi));
        }
    }
}
// The list owns its records: they come from checked_calloc in zor_keepDebuggerRange, hence
// std::free here. The caller's pointer is cleared, so freeing the same list twice does no harm.
void free_ranges(Vector*& list) {
    for (uint32_t i = 0; i < count(list); i++) std::free(vec_elementAt(list, i));
    if (list) vec_destroy(list);
    list = nullptr;
}
}  // namespace

ZorMemoryState& zor_mem() { return g_mem; }
// The ranges collected while the device file is read come before the model
// is built, so they survive a reset of the rest of the model.
void zor_memoryReset() {
    Vector* reading[6];
    for (int i = 0; i < 6; i++) {
        // The pointers are set aside because the assignment below overwrites the whole state. The
        // debugger lists are freed at the same time, since that assignment would drop the last
        // pointer to them.
        reading[i] = g_mem.reading_ranges[i];
        free_ranges(g_mem.debugger_ranges[i]);
    }
    g_mem = ZorMemoryState{};
    for (int i = 0; i < 6; i++) g_mem.reading_ranges[i] = reading[i];
}

// Both ends must lie in one and the same common record, bounds included. With common RAM at 0x70
// to 0x7F, the range 0x70 to 0x7F is inside and 0x60 to 0x7F is not, since it merely overlaps.
bool zor_insideCommon(const ChipInfo* chip, uint32_t lo, uint32_t hi) {
    Vector* v = chip->c_chip.zor1x.commons;
    for (uint32_t i = 0; i < count(v); i++)
        if (lo >= range_at(v, i)->lo && hi <= range_at(v, i)->hi) return true;
    return false;
}

MemClass* zor_stackClass(DriverState& d) { return stack_class(d); }

void zor_keepDebuggerRange(int key, uint32_t lo, uint32_t hi) {
    if (key < 2 || key > 7) return;
    // Keys 2 to 7 map to slots 0 to 5, RAM and ROM alternating. Key 4 lands in slot 2 and key 5 in
    // slot 3, the pair that zor_reserveDebuggerMemory reads for INDEL2.
    Vector*& list = g_mem.reading_ranges[key - 2];
    if (!list) list = vec_new();
    ChipRange* r = static_cast<ChipRange*>(checked_calloc(sizeof(ChipRange)));
    r->lo = lo;
    r->hi = hi;
    vec_add(list, r);
}

// The 0 returned without a chip is neither baseline nor enhanced, so both tests below fail for it.
// Code that must tell "no chip" from "not baseline" has to test the chip pointer itself, as
// row_applies does.
uint32_t zor_arch(const ChipInfo* chip) { return chip && chip->c_arch ? chip->c_arch->value : 0; }
bool zor_isBaseline(uint32_t arch) { return arch == ARCH_ZOR12 || arch == ARCH_ZOR12E || arch == ARCH_ZOR12IE; }
bool zor_isEnhanced(uint32_t arch) { return arch == ARCH_ZOR14E || arch == ARCH_ZOR14EX; }

void zor_classesFromChip(DriverState& d) {
    const ChipInfo* chip = d.chip;
    if (!chip) return;
    const uint32_t arch = zor_arch(chip);
    DB_ASSERT(zor_isBaseline(arch) || arch == ARCH_ZOR14 || zor_isEnhanced(arch));
    const ChipZor1x& z = chip->c_chip.zor1x;
    // Program memory starts at 0 again for the new device, so a later zor_codeoffset reserves from
    // address 0.
    g_mem.reset_addr = 0;
    // Hands the lists over from the reader to the selected device. The old lists are freed first
    // and the reading slots cleared afterwards, so that each list keeps exactly one owner and is
    // not freed twice.
    for (int i = 0; i < 6; i++) {
        free_ranges(g_mem.debugger_ranges[i]);
        g_mem.debugger_ranges[i] = g_mem.reading_ranges[i];
        g_mem.reading_ranges[i] = nullptr;
    }
    // code_classes subtracts one from the ROM size, so a device without program memory must not
    // reach it.
    if (z.romsize) code_classes(d, arch, z);
    const uint32_t ee = chip_eepromSize(chip);
    if (!zor_isBaseline(arch) && ee) {
        MemorySpace* s = space_named(d, "eedata", 3, "EEPROM space", MEM_UNIT_BYTE, 0);
        MemClass* c = add_class(s, "EEDATA", MEM_UNIT_BYTE, chip->c_chip.eeprom.lo, 0, CODE_FLAGS);
        // Addresses within the EEDATA range count from 0, so 256 bytes of EEPROM give 0 to 255.
        // The device's own start address is passed to the class instead.
        add_class_range(c, MC_RANGES, 0, ee - 1, 0);
    }
    data_classes(d, chip, arch);
    // Made for every device, including one with no RAM listed, so that the stack psect has a class
    // to go into.
    stack_class(d);
}

// Marks first to last, both inclusive, in each class laid over program memory. Missing one of them
// would let the linker place something of that class in the reserved words.
void zor_reserveProgramRange(DriverState& d, uint32_t first, uint32_t last) {
    for (const char* n : {"CODE", "STRCODE", "ENTRY", "STRING"}) mark(find_class(d.code_space, n), first, last);
    if (!zor_isBaseline(zor_arch(d.chip))) mark(find_class(d.code_space, "CONST"), first, last);
}

void zor_addRamRange(DriverState& d, uint32_t first, uint32_t last) {
    const ChipZor1x& z = d.chip->c_chip.zor1x;
    // The limit is compared with last - first, so it is one less than the size: with 128-byte
    // banks a difference of 127 passes. A last below first wraps to a huge value and is refused
    // here too. With no banks the limit is 0.
    const uint32_t limit = z.banks ? z.banksize - 1 : 0;
    if (last - first > limit) alert_fatal(1053 /* "additional RAM ranges larger than bank size" */);
    const uint32_t arch = zor_arch(d.chip);
    if (MemClass* ram = cls(d, "RAM")) add_class_range(ram, MC_RANGES, first, last, zor_isBaseline(arch) ? 32 : 128);
    if (zor_isEnhanced(arch) && !inside_common(d.chip, first, last))
        add_linear(d.chip, cls(d, "BIGRAM"), MC_RANGES, first, last);
    if (MemClass* abs1 = cls(d, "ABS1")) add_class_range(abs1, MC_RANGES, first, last, 0);
    // The same search as in data_classes, by the last address. With 128-byte banks, 0x12F (303)
    // passes the bank ends 127 and 255 and stops at 383, which is BANK2.
    uint32_t i = 0;
    while (i < z.banks && uint64_t(i + 1) * z.banksize - 1 < last) i++;
    if (i >= z.banks) alert_fatal(1054 /* "additional RAM range out of bounds" */);
    if (MemClass* b = bank_class(d, i)) add_class_range(b, MC_RANGES, first, last, 0);
}

void zor_addRomRange(DriverState& d, uint32_t first, uint32_t last) {
    const ChipZor1x& z = d.chip->c_chip.zor1x;
    if (last - first + 1 > z.pagesize)
        alert_raise(1394 /* "attempting to create memory range (%lx - %lx) larger than page size %lx" */,
                    static_cast<unsigned long>(first), static_cast<unsigned long>(last),
                    static_cast<unsigned long>(z.pagesize));
    const bool base = zor_isBaseline(zor_arch(d.chip));
    for (const char* n : {"CONST", "STRING", "ENTRY"}) {
        // The second letter picks out CONST, the one name of the three with an O there. A name
        // added to this list with O as its second letter would be skipped on baseline devices as
        // well.
        if (base && n[1] == 'O') continue;
        if (MemClass* c = find_class(d.code_space, n)) add_class_range(c, MC_RANGES, first, last, base ? 512 : 256);
    }
    if (MemClass* c = find_class(d.code_space, "CODE")) add_class_range(c, MC_RANGES, first, last, z.pagesize);
    if (MemClass* c = find_class(d.code_space, "STRCODE")) add_class_range(c, MC_RANGES, first, last, 0);
}

void zor_removeRamRange(DriverState& d, uint32_t first, uint32_t last) {
    // Fetched through the creating helper, so the STACK class exists from here on even when no RAM
    // class does.
    MemClass* stack = stack_class(d);
    // Set for each call, whether or not some class actually holds the range.
    g_mem.range_removed = true;
    mark(cls(d, "RAM"), first, last);
    // BIGRAM and STACK hold linear addresses, so a banked range has to be converted before it is
    // marked there. Common RAM was not added to BIGRAM and is therefore not marked in it.
    if (d.chip && zor_isEnhanced(zor_arch(d.chip)) && !inside_common(d.chip, first, last)) {
        add_linear(d.chip, cls(d, "BIGRAM"), MC_USED, first, last);
        add_linear(d.chip, stack, MC_USED, first, last);
    }
    mark(cls(d, "COMMON"), first, last);
    // The range is marked in every bank, which saves working out the bank it belongs to; in a bank
    // that does not hold these addresses the mark lies outside its ranges. The chip is tested in
    // the condition because this function may run without one.
    for (uint32_t i = 0; d.chip && i < d.chip->c_chip.zor1x.banks; i++) mark(bank_class(d, i), first, last);
}

void zor_codeoffset(DriverState& d, uint64_t offset) {
    // An accepted offset reserves the words from the previous start up to offset - 1. From 0, an
    // offset of 0x800 reserves 0 to 0x7FF; a later 0xA00 then adds 0x800 to 0x9FF.
    if (offset && offset > g_mem.reset_addr) {
        zor_reserveProgramRange(d, uint32_t(g_mem.reset_addr), uint32_t(offset - 1));
    } else {
        alert_raise(1472 /* "--CODEOFFSET option ignored: %s" */, "duplicate or conflicting option");
    }
    g_mem.reset_addr = offset;
    g_mem.codeoffset_given = true;
}

// Without common RAM on the device, a few bytes at the top of bank 0 are
// carved out and mirrored in every bank. The whole carved range is marked
// used in each bank (not just part of it): otherwise variables placed in
// the upper banks would overlap the common bytes.
void zor_carveCommon(DriverState& d) {
    const ChipInfo* chip = d.chip;
    const ChipZor1x& z = chip->c_chip.zor1x;
    MemClass* ram = cls(d, "RAM");
    if (!count(z.commons)) {
        MemClass* bank0 = bank_class(d, 0);
        if (!bank0) return;
        // The top has to be read before the loop below marks bytes used, since that would move it.
        // The carved range t - k to t holds four bytes on baseline devices and two on the others:
        // a top of 0x1F gives 0x1C to 0x1F on a baseline part.
        const uint32_t t = class_free_top(bank0);
        const uint32_t k = zor_isBaseline(zor_arch(chip)) ? 3 : 1;
        // Without this test a nearly empty bank 0 would make t - k wrap below zero.
        if (t <= k) return;
        MemClass* common = cls(d, "COMMON");
        if (!common) common = add_class(d.data_space, "COMMON", MEM_UNIT_BYTE, 0, 0, CARVED_COMMON);
        // Set apart from the creation above, so that a COMMON class that already existed carries
        // the value as well.
        common->mc_value = CARVED_COMMON;
        add_class_range(common, MC_RANGES, t - k, t, 0);
        // Pass 0 takes the bytes out of bank 0 itself, later passes their mirrors. With 32-byte
        // banks, 0x1C to 0x1F is followed by 0x3C to 0x3F and 0x5C to 0x5F.
        for (uint32_t i = 0; i < z.banks; i++) {
            MemClass* b = bank_class(d, i);
            if (!b) continue;
            mark(b, t - k + i * z.banksize, t + i * z.banksize);
            mark(ram, t - k + i * z.banksize, t + i * z.banksize);
        }
        return;
    }
    // Real common RAM is withdrawn from its bank and from RAM, leaving COMMON as the class that
    // hands these addresses out. Otherwise two classes could place data on the same byte. The bank
    // follows from the low address: 0x70 with 128-byte banks is bank 0.
    for (uint32_t k = 0; k < count(z.commons); k++) {
        const ChipRange r = *range_at(z.commons, k);
        const uint32_t i = z.banksize ? r.lo / z.banksize : 0;
        mark(bank_class(d, i), r.lo, r.hi);
        mark(ram, r.lo, r.hi);
    }
    const uint32_t arch = zor_arch(chip);
    const ChipRange first = *range_at(z.commons, 0);
    // Number of the bank that holds the address just after common RAM. The limit below applies
    // when the device really has such a bank.
    const uint32_t above = z.banksize ? (chip_commonTop(chip) + 1) / z.banksize : 0;
    // On these two kinds the first four common bytes stay available and the rest are marked used.
    // Common RAM at 0x08 to 0x0F has eight bytes, so 0x0C to 0x0F is marked; exactly four bytes
    // are left alone.
    if ((arch == ARCH_ZOR12E || arch == ARCH_ZOR12IE) && above < z.banks && first.hi - first.lo + 1 > 4)
        mark(cls(d, "COMMON"), first.lo + 4, first.hi);
}

void zor_baselineStringPages(DriverState& d) {
    if (!zor_isBaseline(zor_arch(d.chip))) return;
    // Marks the upper half of each 512-word block, 256 to 511, then 768 to 1023 and so on, which
    // leaves STRING the lower 256 words of a block.
    if (MemClass* s = find_class(d.code_space, "STRING")) add_repeated_range(s, MC_USED, 256, 511, 512);
}

void zor_configAndIdloc(DriverState& d) {
    const ChipInfo* chip = d.chip;
    const ChipZor1x& z = chip->c_chip.zor1x;
    const uint32_t arch = zor_arch(chip);
    MemClass* config = class_in(space_named(d, "config", 4, "Configuration bits", MEM_UNIT_WORD, 0), "CONFIG", CODE_FLAGS);
    // A range from the device record wins; both ends zero means that the record has none and the
    // family default applies. The break address is set along with a default of the mid-range and
    // enhanced kinds and otherwise keeps its value.
    if (z.config.lo || z.config.hi) {
        add_class_range(config, MC_RANGES, z.config.lo, z.config.hi, 0);
    } else if (zor_isBaseline(arch)) {
        add_class_range(config, MC_RANGES, 0xFFF, 0xFFF, 0);
    } else if (arch == ARCH_ZOR14) {
        add_class_range(config, MC_RANGES, 0x2007, 0x2007, 0);
        g_mem.config_break = 0x2007;
    } else {
        add_class_range(config, MC_RANGES, 0x8007, 0x8008, 0);
        g_mem.config_break = 0x8007;
    }
    // ID locations are program-memory words, as the configuration words are
    MemClass* idloc = class_in(space_named(d, "idloc", 5, "ID Location space", MEM_UNIT_WORD, 0), "IDLOC", CODE_FLAGS);
    if (z.idloc.lo || z.idloc.hi) {
        add_class_range(idloc, MC_RANGES, z.idloc.lo, z.idloc.hi, 0);
    } else if (zor_isBaseline(arch)) {
        // Rounds the ROM size up to a multiple of 512, so the four ID words follow the last whole
        // block: 0x300 gives 0x400, and 0x400 stays 0x400.
        const uint32_t m = uint32_t((z.romsize + 0x1FF) & ~uint64_t(0x1FF));
        add_class_range(idloc, MC_RANGES, m, m + 3, 0);
    } else if (arch == ARCH_ZOR14) {
        add_class_range(idloc, MC_RANGES, 0x2000, 0x2003, 0);
        g_mem.idloc_break = 0x2000;
    } else {
        add_class_range(idloc, MC_RANGES, 0x8000, 0x8003, 0);
        g_mem.idloc_break = 0x8000;
    }
}

// Gives each bank an SFRn class that runs from the start of the bank to just below its free RAM.
// The result depends on what is free at the time of the call, so its place among the set-up steps
// matters.
void zor_sfrClasses(DriverState& d) {
    const ChipZor1x& z = d.chip->c_chip.zor1x;
    MemClass* common = cls(d, "COMMON");
    for (uint32_t i = 0; i < z.banks; i++) {
        const uint32_t m = i * z.banksize;
        MemClass* b = bank_class(d, i);
        // The whole bank is the fallback, for a bank without free RAM on a device without free
        // common RAM.
        uint32_t e = m + z.banksize - 1;
        if (b && class_free_size(b)) {
            const uint32_t f = class_free_bottom(b);
            // A bank at 0x80 whose free RAM starts at 0xA0 gets 0x80 to 0x9F. When free RAM starts
            // at the very bottom, f - 1 would fall into the bank below, so the range is held at
            // one byte.
            e = f > m ? f - 1 : m;
        } else if (common && class_free_size(common)) {
            // The start of common RAM is used as an offset within the bank: with common RAM free
            // from 0x70, a bank at 0x180 gets 0x180 to 0x1EF.
            e = m + class_free_bottom(common) - 1;
        }
        add_class_range(add_class(d.data_space, cache_sprintf("SFR%u", i), MEM_UNIT_BYTE, 0, 0, 0), MC_RANGES, m, e, 0);
    }
}

// --debugger 4 and 16 (the second in-circuit debugger and programmer) use
// the INDEL2 lists, 8, 32 and 64 the INDEL3 lists.
void zor_reserveDebuggerMemory(DriverState& d) {
    // Index of the RAM list; the ROM list is the slot after it. Other debugger values leave it
    // negative and reserve nothing.
    int pair = -1;
    if (d.debugger == 4 || d.debugger == 16) pair = 2;
    if (d.debugger == 8 || d.debugger == 32 || d.debugger == 64) pair = 4;
    if (pair < 0) return;
    Vector* ram = g_mem.debugger_ranges[pair];
    Vector* rom = g_mem.debugger_ranges[pair + 1];
    const uint32_t banks = d.chip->c_chip.zor1x.banks;
    for (uint32_t k = 0; k < count(ram); k++) {
        const ChipRange r = *range_at(ram, k);
        // Marked directly and not through zor_removeRamRange, which would also set range_removed.
        mark(cls(d, "RAM"), r.lo, r.hi);
        mark(cls(d, "COMMON"), r.lo, r.hi);
        for (uint32_t i = 0; i < banks; i++) mark(bank_class(d, i), r.lo, r.hi);
    }
    for (uint32_t k = 0; k < count(rom); k++) zor_reserveProgramRange(d, range_at(rom, k)->lo, range_at(rom, k)->hi);
}

void zor_takeResetbitsByte(DriverState& d) {
    MemClass* bank0 = bank_class(d, 0);
    // Address 0 stands for "not chosen". An address that is already set is kept, and a bank 0
    // without free bytes leaves it at 0, in which case the next line returns and a later call may
    // try again.
    if (!g_mem.resetbits_addr && bank0 && class_free_size(bank0)) g_mem.resetbits_addr = class_free_bottom(bank0);
    if (g_mem.resetbits_taken || !g_mem.resetbits_addr) return;
    g_mem.resetbits_taken = true;
    // A range of one byte. Going through zor_removeRamRange also sets range_removed, so the
    // startup sees this byte as removed memory.
    zor_removeRamRange(d, uint32_t(g_mem.resetbits_addr), uint32_t(g_mem.resetbits_addr));
}

namespace {
// Who a catalogue row is for.
enum PsectFor : uint8_t { ALL, BASELINE_OR_NONE, ZOR12IE_ONLY, NOT_BASELINE, NOT_BASELINE_OR_NONE, EEPROM_OR_NONE };

// One psect and the class it belongs to. The class is named, not pointed to, because it is looked
// up per device; a name may appear in several rows, as stringtext does for CODE and STRCODE.
struct PsectRow {
    const char* cls;
    const char* name;
    uint32_t unit;
    const char* text;
    PsectFor only;
};

// The catalogue after the per-bank rows, in its order.
constexpr PsectRow kPsectRows[] = {
    {"COMMON", "cstackCOMMON", MEM_UNIT_BYTE, "Stack in common memory", ALL},
    {"COMMON", "bssCOMMON", MEM_UNIT_BYTE, "RAM variables in common memory", ALL},
    {"COMMON", "dataCOMMON", MEM_UNIT_BYTE, "RAM initialized data in common memory", ALL},
    {"COMMON", "nvCOMMON", MEM_UNIT_BYTE, "Persistent RAM variables in common memory", ALL},
    {"COMMON", "bitbssCOMMON", MEM_UNIT_BIT, "Bit variables in common memory", ALL},
    {"COMMON", "bitnvCOMMON", MEM_UNIT_BIT, "Persistent bit variables in common memory", ALL},
    {"CODE", "maintext", MEM_UNIT_WORD, "Program code for main() function", ALL},
    {"CODE", "text", MEM_UNIT_WORD, "Program and library code", ALL},
    {"CODE", "ctext", MEM_UNIT_WORD, "Program and library code", ALL},
    {"CODE", "powerup", MEM_UNIT_WORD, "Power on reset code", ALL},
    {"CODE", "cinit", MEM_UNIT_WORD, "Initialization code", ALL},
    {"CODE", "reset_vec", MEM_UNIT_WORD, "Reset vector", ALL},
    {"CODE", "clrtext", MEM_UNIT_WORD, "Memory clearing code", ALL},
    {"CODE", "stringtext", MEM_UNIT_WORD, "Strings and constant data", ALL},
    {"STRCODE", "stringtext", MEM_UNIT_WORD, "Strings and constant data", ALL},
    {"CODE", "jmp_tab", MEM_UNIT_WORD, "Function return jump table", ALL},
    {"ENTRY", "functab", MEM_UNIT_WORD, "Jump table for indirect calls", ALL},
    {"ENTRY", "init", MEM_UNIT_WORD, "Initialization code", BASELINE_OR_NONE},
    {"ENTRY", "end_init", MEM_UNIT_WORD, "Initialization code", BASELINE_OR_NONE},
    {"CODE", "idata12", MEM_UNIT_WORD, "Image for initialized data", BASELINE_OR_NONE},
    {"ENTRY", "strings12", MEM_UNIT_WORD, "Strings and constant data", BASELINE_OR_NONE},
    {"ENTRY", "intentry", MEM_UNIT_WORD, "Interrupt context entry code", ZOR12IE_ONLY},
    {"CODE", "intentry", MEM_UNIT_WORD, "Interrupt context entry code", NOT_BASELINE},
    {"CODE", "idata", MEM_UNIT_WORD, "Image for initialized data", NOT_BASELINE},
    {"CODE", "strings", MEM_UNIT_WORD, "Strings and constant data", NOT_BASELINE},
    {"STRING", "strings", MEM_UNIT_WORD, "Strings and constant data", ALL},
    {"CODE", "init", MEM_UNIT_WORD, "Initialization code", NOT_BASELINE_OR_NONE},
    {"CODE", "end_init", MEM_UNIT_WORD, "Initialization code", NOT_BASELINE_OR_NONE},
    {"CODE", "stringtab", MEM_UNIT_WORD, "Strings and constant data", ALL},
    {"CODE", "cstrings", MEM_UNIT_WORD, "Strings and constant data", ALL},
    {"CODE", "const", MEM_UNIT_WORD, "Strings and constant data", ALL},
    {"CODE", "code", MEM_UNIT_WORD, "Initialized ROM data", ALL},
    {"CONFIG", "config", MEM_UNIT_WORD, "User-programmed configuration bits", ALL},
    {"IDLOC", "idloc", MEM_UNIT_WORD, "User-programmed ID locations", ALL},
    {"ABS1", "abs_s1", MEM_UNIT_BYTE, "Absolute RAM variables", ALL},
    {"EEDATA", "eeprom_data", MEM_UNIT_BYTE, "User-programmed EEPROM data", EEPROM_OR_NONE},
};

// The kinds ending in OR_NONE also hold without a chip. In that case the init row is accepted for
// both ENTRY and CODE, whereas with a chip exactly one of the two applies.
bool row_applies(PsectFor only, const ChipInfo* chip) {
    const uint32_t arch = zor_arch(chip);
    switch (only) {
    case ALL: return true;
    case BASELINE_OR_NONE: return !chip || zor_isBaseline(arch);
    case ZOR12IE_ONLY: return chip && arch == ARCH_ZOR12IE;
    case NOT_BASELINE: return chip && !zor_isBaseline(arch);
    case NOT_BASELINE_OR_NONE: return !chip || !zor_isBaseline(arch);
    case EEPROM_OR_NONE: return !chip || chip_eepromSize(chip) != 0;
    }
    return false;
}

void catalogue(MemClass* c, const char* name, uint32_t unit, const char* text) {
    // Rows whose class the device lacks are dropped silently, which lets one table serve the whole
    // family.
    if (c) add_psect(c, cache_string(name), unit, cache_string(text), 0, 0, 0);
}
}  // namespace

void zor_declarePsects(DriverState& d) {
    const ChipInfo* chip = d.chip;
    // --memmap declares before the family set-up has made these spaces.
    if (chip && !find_memory_space(d.spaces, "config")) zor_configAndIdloc(d);
    // Counts the banks with general-purpose RAM, a separate figure from the banks member used for
    // the bank classes.
    const uint32_t gpr = chip ? chip->c_chip.zor1x.nrambanks : 0;
    for (uint32_t i = 0; i < gpr; i++) {
        MemClass* b = bank_class(d, i);
        catalogue(b, cache_sprintf("cstackBANK%u", i), MEM_UNIT_BYTE, cache_sprintf("Stack in bank %u", i));
        catalogue(b, cache_sprintf("bssBANK%u", i), MEM_UNIT_BYTE, cache_sprintf("BSS variables in bank %u", i));
        const char* data = cache_sprintf("Data variables in bank %u", i);
        // The l and h are literal letters after %u, not length modifiers: bank 2 gives dataBANK2,
        // dataBANK2l and dataBANK2h.
        for (const char* f : {"dataBANK%u", "dataBANK%ul", "dataBANK%uh"})
            catalogue(b, cache_sprintf(f, i), MEM_UNIT_BYTE, data);
        catalogue(b, cache_sprintf("nvBANK%u", i), MEM_UNIT_BYTE, cache_sprintf("Persistent variables in bank %u", i));
        catalogue(b, cache_sprintf("bitbssBANK%u", i), MEM_UNIT_BIT, cache_sprintf("Bit variables in bank %u", i));
        catalogue(b, cache_sprintf("bitnvBANK%u", i), MEM_UNIT_BIT, cache_sprintf("Persistent Bank %u bit variables", i));
        // The initial values of the bank's data sit in program memory, so this psect goes to CODE
        // and counts in words although it is named after a RAM bank.
        catalogue(find_class(d.code_space, "CODE"), cache_sprintf("idataBANK%u", i), MEM_UNIT_WORD,
                  cache_sprintf("Bank %u data (ROM image)", i));
    }
    catalogue(stack_class(d), "stack", MEM_UNIT_BYTE, "Data stack space");
    // Classes are looked up as the rows are walked, so CONFIG, IDLOC and STACK have to exist by
    // now; the steps above see to that.
    for (const PsectRow& r : kPsectRows)
        if (row_applies(r.only, chip)) catalogue(cls(d, r.cls), r.name, r.unit, r.text);
}
