// Device-family queries over the selected device record. Each query warns
// once per source position when no device is selected and answers neutrally.
#include "device.h"

#include <algorithm>
#include <cstring>

#include "alert.h"
#include "chipinfo.h"
#include "memclass.h"
#include "qvdebug.h"
#include "reg.h"
#include "strcache.h"
#include "sym.h"
#include "vector.h"

namespace {

// Answers questions about the selected device from its record, mostly through need_chip, so that
// callers get a neutral value such as 0, false or "none" when no device is selected. select_chip
// sets the record that the other functions read and clears the bank-bit count cached from the
// previous one. The page and bank functions derive masks, bit counts and space budgets from the
// device's geometry. The remaining functions record absolute data reservations, build the program
// memory class from options and shorten paths for display.
const ChipInfo* need_chip(const DevState& dev) {
    if (!dev.chip) alert_raiseOnce(814 /* "processor type not defined" */);
    return dev.chip;
}

// A missing device or architecture record gives 0, which shares no bit with any mask, so every
// family test then answers false.
uint32_t arch_of(const ChipInfo* c) { return c && c->c_arch ? c->c_arch->value : 0; }

bool arch_in(const DevState& dev, uint32_t mask) {
    const ChipInfo* c = need_chip(dev);
    return c && (arch_of(c) & mask) != 0;
}

// The caller must have checked c for null.
const ChipZor1x& geom(const ChipInfo* c) { return c->c_chip.zor1x; }

// Bits needed to write n (0 for 0).
uint32_t bit_width(uint64_t n) {
    // Counts the shifts until nothing is left: 5 goes 5, 2, 1, 0 and gives 3.
    uint32_t b = 0;
    for (; n; n >>= 1) ++b;
    return b;
}

}  // namespace

DevState::~DevState() {
    // The classes hanging from the space are freed before the space itself. prog_class is one of
    // them, so it needs no release of its own.
    if (spaces) free_space_classes(spaces);
    delete spaces;
}

// Matches both enhanced 14-bit architectures, while chip_is_14e matches ARCH_ZOR14E alone.
bool chip_is_e14(const DevState& dev) { return arch_in(dev, ARCH_ZOR14E | ARCH_ZOR14EX); }
bool chip_is_12(const DevState& dev) { return arch_in(dev, ARCH_ZOR12); }
bool chip_is_12e(const DevState& dev) { return arch_in(dev, ARCH_ZOR12E); }
bool chip_is_12ie(const DevState& dev) { return arch_in(dev, ARCH_ZOR12IE); }
bool chip_is_12any(const DevState& dev) { return arch_in(dev, ARCH_ZOR12 | ARCH_ZOR12E | ARCH_ZOR12IE); }
bool chip_is_14(const DevState& dev) { return arch_in(dev, ARCH_ZOR14); }
bool chip_is_14e(const DevState& dev) { return arch_in(dev, ARCH_ZOR14E); }
bool chip_is_14any(const DevState& dev) { return arch_in(dev, ARCH_ZOR14 | ARCH_ZOR14E | ARCH_ZOR14EX); }
bool chip_has_arch(const DevState& dev, uint32_t mask) { return arch_in(dev, mask); }

uint32_t chip_arch(const DevState& dev) { return arch_of(need_chip(dev)); }

const char* chip_name(const DevState& dev) {
    const ChipInfo* c = need_chip(dev);
    return c && c->c_name ? c->c_name : "none";
}

const char* chip_arch_name(const DevState& dev) {
    const ChipInfo* c = need_chip(dev);
    const char* n = c ? chipinfo_archName(arch_of(c)) : nullptr;
    return n ? n : "none";
}

const char* chip_ident_name(const DevState& dev) {
    const char* name = chip_name(dev);
    if (!dev.xident) return name;
    return cache_sprintf("%s:%s:ISA=STD", name, chip_arch_name(dev));
}

uint64_t rom_size(const DevState& dev) {
    const ChipInfo* c = need_chip(dev);
    const uint64_t rom = c ? geom(c).romsize : 0;
    // The option can raise the size but not lower it below the device's own; with no device the
    // option stands alone.
    return std::max(rom, dev.rom_option);
}

uint32_t page_mask(const DevState& dev) {
    const ChipInfo* c = need_chip(dev);
    // Works as a mask for page sizes that are powers of two: 2048 gives 0x7FF.
    return c ? geom(c).pagesize - 1 : 0;
}

uint32_t page_bits(const DevState& dev) {
    const ChipInfo* c = need_chip(dev);
    if (!c) return 0;
    const uint64_t rom = rom_size(dev);
    const uint32_t page = geom(c).pagesize;
    // a device without pages (no PAGESIZE) has no page-select bits
    if (page == 0 || rom == 0 || page > rom - 1) return 0;
    // Counts the bits of the highest page number. A ROM of 8192 with pages of 2048 has 8191 / 2048
    // = 3 as its last page, so 2 bits; a ROM of exactly one page has already returned 0.
    return bit_width((rom - 1) / page);
}

// Sizes are doubled here, so a page size of 2048 counts as 4096. A smallest free range that
// reaches the minimum is the budget, capped at one page. Otherwise the page is reduced by the
// larger of that range and the reserve: with 200 free the result is 3896, or 3584 when indel
// reserves 512.
uint64_t page_budget(const DevState& dev) {
    const ChipInfo* c = need_chip(dev);
    const uint64_t page = c ? 2 * uint64_t(geom(c).pagesize) : 2;
    const uint64_t minimum = c ? std::min<uint64_t>(page, 512) : 2;
    const uint64_t reserve = dev.indel ? 512 : 0;
    if (reserve > minimum) db_assert("indel_size <= minimum", __FILE__, __LINE__);
    uint64_t free = 0;
    if (dev.prog_class) {
        if (AddrRange* r = smallest_free_range(dev.prog_class)) {
            // hi is inclusive, hence the + 2: lo 0 and hi 0x7FF give 2 * 2047 + 2 = 4096.
            free = 2 * (uint64_t(r->hi) - r->lo) + 2;
            free_range_list(r);
        }
    }
    if (free >= minimum) return std::min(free, page);
    const uint64_t taken = std::max(free, reserve);
    return taken > page ? page : page - taken;
}

// With no device selected the family test is false, so the 12-bit mask is the answer.
uint32_t insn_word_mask(const DevState& dev) { return chip_is_14any(dev) ? 16383 : 4095; }

uint32_t bank_bits(const DevState& dev) {
    // 0 means not computed yet, which is why select_chip resets it when the device changes.
    if (dev.bank_bits) return dev.bank_bits;
    const ChipInfo* c = need_chip(dev);
    if (!c) return 0;
    // Bits needed for the highest offset in a bank: a bank of 128 gives 127, so 7. The inner test
    // keeps a bank size of 0 from wrapping below zero.
    const uint32_t b = bit_width(uint64_t(geom(c).banksize) - (geom(c).banksize ? 1 : 0));
    if (b == 0) db_assert("bits != 0", __FILE__, __LINE__);
    dev.bank_bits = b;
    return b;
}

uint32_t bank_count(const DevState& dev) {
    const ChipInfo* c = need_chip(dev);
    return c ? geom(c).banks : 0;
}

uint32_t bank_select_bits(const DevState& dev) {
    const ChipInfo* c = need_chip(dev);
    return c ? geom(c).bankselbits : 0;
}

int select_chip(DevState& dev, const char* name) {
    if (!name) {
        db_assert("chipname != NULL", __FILE__, __LINE__);
        return 0;
    }
    ChipInfo* c = util_loadChip(dev, name);
    // A failed load returns before anything is changed, so the earlier device stays selected.
    if (!c) return 0;
    dev.chip = c;
    dev.bank_bits = 0;
    return 1;
}

bool chip_in_idloc(const DevState& dev, uint64_t address) {
    const ChipInfo* c = need_chip(dev);
    // The range test comes before the cast, which would otherwise turn 0x100000007 into 7 and
    // match the wrong address.
    return c && address <= 0xFFFFFFFFu && chip_inIdLoc(c, uint32_t(address));
}

bool chip_in_config(const DevState& dev, uint64_t address) {
    const ChipInfo* c = need_chip(dev);
    return c && address <= 0xFFFFFFFFu && chip_inConfigMem(c, uint32_t(address));
}

uint64_t chip_idloc_base(const DevState& dev) {
    const ChipInfo* c = need_chip(dev);
    return c && chip_hasIdLoc(c) ? geom(c).idloc.lo : 0;
}

uint64_t chip_config_base(const DevState& dev) {
    const ChipInfo* c = need_chip(dev);
    return c && chip_hasConfigMem(c) ? geom(c).config.lo : 0;
}

// The entry is recorded with or without a symbol, under an empty name if there is none. A given
// symbol also becomes a defined global constant at the address and gains a reference.
void dabs_add(DevState& dev, uint32_t space, uint64_t address, uint64_t size, asm_sym* symbol) {
    DabsEntry e{space, address, size, symbol ? symbol->s_name : ""};
    dev.dabs.push_back(std::move(e));
    if (!symbol) return;
    symbol->s_val = expr_const(int64_t(address));
    symbol->s_flags = (symbol->s_flags & ~SF_UNDEF) | SF_GLOBAL | SF_DABS;
    ++symbol->s_refcnt;
}

void dlabs_enter(DevState& dev, uint32_t space, uint64_t address, uint64_t size, asm_sym* symbol) {
    // dev.chip is tested first so that a missing device gives just message 849, without the
    // warning that chip_is_e14 would raise.
    if (!dev.chip || !chip_is_e14(dev)) {
        alert_raise(849 /* "illegal instruction for this processor" */);
        return;
    }
    const ChipInfo* c = dev.chip;
    if (Vector* pieces = chip_linearRanges(c, address, int64_t(size))) {
        for (uint32_t i = 0; i < vec_size(pieces); ++i) {
            auto* r = static_cast<ChipRange*>(vec_elementAt(pieces, i));
            // The pieces record the memory without a name. hi is inclusive, so a piece from 0x20
            // to 0x6F has size 0x50.
            dabs_add(dev, space, r->lo, uint64_t(r->hi) + 1 - r->lo, nullptr);
        }
    }
    // An address below the linear base is banked and gets translated; one at or above it is used
    // as it stands. The symbol's entry has size 0 because the pieces already account for the
    // memory.
    const uint64_t bind = address >= geom(c).linearbase ? address : chip_bankedToLinear(c, address);
    dabs_add(dev, space, bind, 0, symbol);
}

void dev_prog_option(DevState& dev, const char* word) {
    // The first option creates the space and its class; later ones add to the same class, which
    // page_budget then searches for free ranges.
    if (!dev.prog_class) {
        dev.spaces = new MemorySpace{};
        dev.spaces->ms_name = cache_string("code");
        dev.prog_class = add_class(dev.spaces, "program", MEM_UNIT_WORD, 0, 0, 0);
    }
    parse_class_spec(dev.prog_class, word);
}

void util_setChipInfoPath(DevState& dev, const char* path) {
    if (dev.chip_path) db_assert("user_chipinfo_path == NULL", __FILE__, __LINE__);
    dev.chip_path = path ? cache_string(path) : nullptr;
}

// Asserts when the device cannot be read, whereas util_loadChip hands the null back for
// select_chip to turn into a 0 result.
ChipInfo* util_readChip(const DevState& dev, const char* name) {
    ChipInfo* c = chipinfo_readChip(dev.chip_path, name);
    if (!c) db_assert("chip != NULL", __FILE__, __LINE__);
    return c;
}

ChipInfo* util_loadChip(const DevState& dev, const char* name) { return chipinfo_loadChip(dev.chip_path, name); }

void util_setShortPaths(DevState& dev, bool on) { dev.short_paths = on; }

const char* util_shortPath(const DevState& dev, const char* path) {
    if (!path) {
        db_assert("path != NULL", __FILE__, __LINE__);
        return path;
    }
    if (!dev.short_paths || path[0] != '/') return path;
    if (!dev.inst_dir) dev.inst_dir = reg_instdir(REG_BASE);
    const char* inst = dev.inst_dir;
    if (!inst || !*inst) return path;
    const size_t n = std::strlen(inst);
    if (std::strncmp(path, inst, n) != 0) return path;
    const char* rest = path + n;
    // only a whole directory prefix counts: /opt/qvt does not shorten /opt/qvt2/x
    if (*rest != '/' && inst[n - 1] != '/') return path;
    while (*rest == '/') ++rest;
    // Points into the caller's path and is not a copy. With /opt/qvt as the installation
    // directory, /opt/qvt/include/a.h gives include/a.h.
    return rest;
}
