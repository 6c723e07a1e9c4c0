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

DevState dev_state;

namespace {

const ChipInfo* need_chip() {
    if (!dev_state.chip) alert_raiseOnce(814 /* "processor type not defined" */);
    return dev_state.chip;
}

uint32_t arch_of(const ChipInfo* c) { return c && c->c_arch ? c->c_arch->value : 0; }

bool arch_in(uint32_t mask) {
    const ChipInfo* c = need_chip();
    return c && (arch_of(c) & mask) != 0;
}

const ChipZor1x& geom(const ChipInfo* c) { return c->c_chip.zor1x; }

// Bits needed to write n (0 for 0).
uint32_t bit_width(uint64_t n) {
    uint32_t b = 0;
    for (; n; n >>= 1) ++b;
    return b;
}

}  // namespace

void dev_reset() {
    if (dev_state.spaces) free_space_classes(dev_state.spaces);
    delete dev_state.spaces;
    dev_state = DevState{};
}

bool chip_is_e14() { return arch_in(ARCH_ZOR14E | ARCH_ZOR14EX); }
bool chip_is_12() { return arch_in(ARCH_ZOR12); }
bool chip_is_12e() { return arch_in(ARCH_ZOR12E); }
bool chip_is_12ie() { return arch_in(ARCH_ZOR12IE); }
bool chip_is_12any() { return arch_in(ARCH_ZOR12 | ARCH_ZOR12E | ARCH_ZOR12IE); }
bool chip_is_14() { return arch_in(ARCH_ZOR14); }
bool chip_is_14e() { return arch_in(ARCH_ZOR14E); }
bool chip_is_14any() { return arch_in(ARCH_ZOR14 | ARCH_ZOR14E | ARCH_ZOR14EX); }
bool chip_has_arch(uint32_t mask) { return arch_in(mask); }

uint32_t chip_arch() { return arch_of(need_chip()); }

const char* chip_name() {
    const ChipInfo* c = need_chip();
    return c && c->c_name ? c->c_name : "none";
}

const char* chip_arch_name() {
    const ChipInfo* c = need_chip();
    const char* n = c ? chipinfo_archName(arch_of(c)) : nullptr;
    return n ? n : "none";
}

const char* chip_ident_name() {
    const char* name = chip_name();
    if (!dev_state.xident) return name;
    return cache_sprintf("%s:%s:ISA=STD", name, chip_arch_name());
}

uint64_t rom_size() {
    const ChipInfo* c = need_chip();
    const uint64_t rom = c ? geom(c).romsize : 0;
    return std::max(rom, dev_state.rom_option);
}

uint32_t page_mask() {
    const ChipInfo* c = need_chip();
    return c ? geom(c).pagesize - 1 : 0;
}

uint32_t page_bits() {
    const ChipInfo* c = need_chip();
    if (!c) return 0;
    const uint64_t rom = rom_size();
    const uint32_t page = geom(c).pagesize;
    // a device without pages (no PAGESIZE) has no page-select bits
    if (page == 0 || rom == 0 || page > rom - 1) return 0;
    return bit_width((rom - 1) / page);
}

uint64_t page_budget() {
    const ChipInfo* c = need_chip();
    const uint64_t page = c ? 2 * uint64_t(geom(c).pagesize) : 2;
    const uint64_t minimum = c ? std::min<uint64_t>(page, 512) : 2;
    const uint64_t reserve = dev_state.indel ? 512 : 0;
    if (reserve > minimum) db_assert("indel_size <= minimum", __FILE__, __LINE__);
    uint64_t free = 0;
    if (dev_state.prog_class) {
        if (AddrRange* r = smallest_free_range(dev_state.prog_class)) {
            free = 2 * (uint64_t(r->hi) - r->lo) + 2;
            free_range_list(r);
        }
    }
    if (free >= minimum) return std::min(free, page);
    const uint64_t taken = std::max(free, reserve);
    return taken > page ? page : page - taken;
}

uint32_t insn_word_mask() { return chip_is_14any() ? 16383 : 4095; }

uint32_t bank_bits() {
    if (dev_state.bank_bits) return dev_state.bank_bits;
    const ChipInfo* c = need_chip();
    if (!c) return 0;
    const uint32_t b = bit_width(uint64_t(geom(c).banksize) - (geom(c).banksize ? 1 : 0));
    if (b == 0) db_assert("bits != 0", __FILE__, __LINE__);
    dev_state.bank_bits = b;
    return b;
}

uint32_t bank_count() {
    const ChipInfo* c = need_chip();
    return c ? geom(c).banks : 0;
}

uint32_t bank_select_bits() {
    const ChipInfo* c = need_chip();
    return c ? geom(c).bankselbits : 0;
}

int select_chip(const char* name) {
    if (!name) {
        db_assert("chipname != NULL", __FILE__, __LINE__);
        return 0;
    }
    ChipInfo* c = util_loadChip(name);
    if (!c) return 0;
    dev_state.chip = c;
    dev_state.bank_bits = 0;
    return 1;
}

bool chip_in_idloc(uint64_t address) {
    const ChipInfo* c = need_chip();
    return c && address <= 0xFFFFFFFFu && chip_inIdLoc(c, uint32_t(address));
}

bool chip_in_config(uint64_t address) {
    const ChipInfo* c = need_chip();
    return c && address <= 0xFFFFFFFFu && chip_inConfigMem(c, uint32_t(address));
}

uint64_t chip_idloc_base() {
    const ChipInfo* c = need_chip();
    return c && chip_hasIdLoc(c) ? geom(c).idloc.lo : 0;
}

uint64_t chip_config_base() {
    const ChipInfo* c = need_chip();
    return c && chip_hasConfigMem(c) ? geom(c).config.lo : 0;
}

void dabs_add(uint32_t space, uint64_t address, uint64_t size, asm_sym* symbol) {
    DabsEntry e{space, address, size, symbol ? symbol->s_name : ""};
    dev_state.dabs.push_back(std::move(e));
    if (!symbol) return;
    symbol->s_val = expr_const(int64_t(address));
    symbol->s_flags = (symbol->s_flags & ~SF_UNDEF) | SF_GLOBAL | SF_DABS;
    ++symbol->s_refcnt;
}

void dlabs_enter(uint32_t space, uint64_t address, uint64_t size, asm_sym* symbol) {
    if (!dev_state.chip || !chip_is_e14()) {
        alert_raise(849 /* "illegal instruction for this processor" */);
        return;
    }
    const ChipInfo* c = dev_state.chip;
    if (Vector* pieces = chip_linearRanges(c, address, int64_t(size))) {
        for (uint32_t i = 0; i < vec_size(pieces); ++i) {
            auto* r = static_cast<ChipRange*>(vec_elementAt(pieces, i));
            dabs_add(space, r->lo, uint64_t(r->hi) + 1 - r->lo, nullptr);
        }
    }
    const uint64_t bind = address >= geom(c).linearbase ? address : chip_bankedToLinear(c, address);
    dabs_add(space, bind, 0, symbol);
}

void dev_prog_option(const char* word) {
    if (!dev_state.prog_class) {
        dev_state.spaces = new MemorySpace{};
        dev_state.spaces->ms_name = cache_string("code");
        dev_state.prog_class = add_class(dev_state.spaces, "program", MEM_UNIT_WORD, 0, 0, 0);
    }
    parse_class_spec(dev_state.prog_class, word);
}

void util_setChipInfoPath(const char* path) {
    if (dev_state.chip_path) db_assert("user_chipinfo_path == NULL", __FILE__, __LINE__);
    dev_state.chip_path = path ? cache_string(path) : nullptr;
}

ChipInfo* util_readChip(const char* name) {
    ChipInfo* c = chipinfo_readChip(dev_state.chip_path, name);
    if (!c) db_assert("chip != NULL", __FILE__, __LINE__);
    return c;
}

ChipInfo* util_loadChip(const char* name) { return chipinfo_loadChip(dev_state.chip_path, name); }

void util_setShortPaths(bool on) { dev_state.short_paths = on; }

const char* util_shortPath(const char* path) {
    if (!path) {
        db_assert("path != NULL", __FILE__, __LINE__);
        return path;
    }
    if (!dev_state.short_paths || path[0] != '/') return path;
    if (!dev_state.inst_dir) dev_state.inst_dir = reg_instdir(REG_BASE);
    const char* inst = dev_state.inst_dir;
    if (!inst || !*inst) return path;
    const size_t n = std::strlen(inst);
    if (std::strncmp(path, inst, n) != 0) return path;
    const char* rest = path + n;
    // only a whole directory prefix counts: /opt/qvt does not shorten /opt/qvt2/x
    if (*rest != '/' && inst[n - 1] != '/') return path;
    while (*rest == '/') ++rest;
    return rest;
}
