// Range classification of the 18-family memory model.
#include "zor18_memory.h"

#include <algorithm>

#include "alert.h"
#include "chipinfo.h"
#include "family.h"
#include "memclass.h"
#include "qvt/pro/chip.h"
#include "vector.h"

namespace {
struct MemoryState {
    bool program_saved = false;         // --codeoffset saved the program-memory range
    uint32_t program_first = 0, program_last = 0;
};
MemoryState mem;

struct Span {
    uint32_t first, last;
};

// Takes the part of every remainder span inside [lo, hi] as pieces of `kind`.
void take(std::vector<Span>& rest, uint32_t lo, uint32_t hi, uint32_t kind, std::vector<RangePiece>& out) {
    std::vector<Span> left;
    for (const Span& s : rest) {
        const uint32_t a = std::max(s.first, lo), b = std::min(s.last, hi);
        if (a > b || s.last < lo || s.first > hi) {
            left.push_back(s);
            continue;
        }
        out.push_back(RangePiece{kind, a, b});
        if (s.first < a) left.push_back(Span{s.first, a - 1});
        if (b < s.last) left.push_back(Span{b + 1, s.last});
    }
    rest.swap(left);
}

void take_region(std::vector<Span>& rest, const AddrRange& r, uint32_t kind, std::vector<RangePiece>& out) {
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
    std::vector<RangePiece> out;
    std::vector<Span> rest{Span{first, last}};
    const ChipDevice& c = chip->c_chip;
    if (side == SIDE_PROGRAM) {
        take_region(rest, c.cfgmem, REGION_CONFIG, out);
        take_region(rest, c.useridmem, REGION_IDLOC, out);
        take_region(rest, c.eeprom, REGION_EEPROM, out);
        take_region(rest, c.devidmem, REGION_DEVID, out);
        if (mem.program_saved) take(rest, mem.program_first, mem.program_last, REGION_PROGRAM, out);
        else take(rest, 0, UINT32_MAX, REGION_PROGRAM, out);
        take_region(rest, c.extmem, REGION_EXTROM, out);
    } else {
        take_region(rest, c.common, REGION_COMMON, out);
        for (uint32_t i = 0; c.gprbanks && i < vec_size(c.gprbanks); i++) {
            const ChipRange* r = range_at(c.gprbanks, i);
            if (r->lo || r->hi) take(rest, r->lo, r->hi, REGION_BANK0 + r->lo / 256, out);
        }
        for (uint32_t i = 0; c.sfrbanks && i < vec_size(c.sfrbanks); i++) {
            const ChipRange* r = range_at(c.sfrbanks, i);
            if (r->lo || r->hi) take(rest, r->lo, r->hi, REGION_SFR, out);
        }
        take_region(rest, c.extmem, REGION_EXTRAM, out);
    }
    if (dropped) *dropped = false;
    if (!rest.empty() && out.empty()) {
        if (side == SIDE_DATA) alert_fatal(1054 /* "additional RAM range out of bounds" */);
        alert_raise(1411 /* "additional ROM range out of bounds" */);
    } else if (!rest.empty() && dropped) {
        *dropped = true;
    }
    std::sort(out.begin(), out.end(), [](const RangePiece& a, const RangePiece& b) { return a.first < b.first; });
    return out;
}

int zor18_reserve_object_range(MemorySpace* spaces, const ObjectRange* range) {
    if (!range->class_name) return 0;
    const MemClass* cls = find_class_any(spaces, range->class_name);
    if (!cls) return 0;
    if (range->size == 0) return 1;
    // Bounds beyond the 32-bit address range cover nothing that can be placed.
    const uint64_t last = range->start + range->size - 1;
    if (range->start > UINT32_MAX || last < range->start) return 1;
    const uint32_t hi = last > UINT32_MAX ? UINT32_MAX : uint32_t(last);
    for (MemClass* k = cls->mc_space ? cls->mc_space->ms_classes : nullptr; k; k = k->mc_next)
        add_class_range(k, MC_USED, uint32_t(range->start), hi, 0);
    return 1;
}
