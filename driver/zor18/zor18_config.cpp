// 18-family configuration words: register groups (configuration bytes in
// pairs, ID locations alone) and the psect text of each word.
#include <cstdio>

#include "cfgdata.h"
#include "chipinfo.h"
#include "config.h"
#include "drvstate.h"
#include "family.h"
#include "qvt/pro/chip.h"

namespace {
// Both ends belong to the range. A range of 0 to 0 stands for an absent one and holds no address,
// not even zero.
bool within(const AddrRange& r, uint64_t address) {
    return !(r.lo == 0 && r.hi == 0) && address >= r.lo && address <= r.hi;
}

void word(FILE* out, uint64_t address, bool byte, uint64_t value) {
    const ChipInfo* chip = drv().chip;
    if (!chip) return;
    const ChipDevice& c = chip->c_chip;
    const char* psect = nullptr;
    // The org operand is counted from the start of the psect's memory range, so it is the distance
    // from lo and not the device address.
    uint64_t offset = 0;
    if (within(c.cfgmem, address)) {
        psect = "config";
        offset = address - c.cfgmem.lo;
    } else if (within(c.useridmem, address)) {
        psect = "idloc";
        offset = address - c.useridmem.lo;
    }
    if (!psect) return;  // no psect can hold it
    std::fprintf(out, "\tpsect %s\t\n\t\torg 0x%lX\n\t\td%c 0x%lX\n", psect, (unsigned long)offset, byte ? 'b' : 'w',
                 (unsigned long)value);
}
}  // namespace

void set_config_layout(ConfigRegister* reg) {
    const ChipInfo* chip = drv().chip;
    if (chip && within(chip->c_chip.useridmem, reg->cr_address)) {
        // The mask tells the word's width: one that fits in a byte selects the single-byte layout,
        // a wider one the two-byte layout.
        if (reg->cr_mask < 256) config_set_layout(1, 1, 1);
        else config_set_layout(1, 2, 2);
        return;
    }
    config_set_layout(2, 1, 2);
}

void write_config_word(FILE* out, uint64_t address, uint64_t mask, uint64_t value) {
    // Uses the same width test as the layout, so a mask of 0xFF writes a db and 0xFFFF a dw.
    word(out, address, mask < 256, value);
}

void write_padding_word(FILE* out, uint64_t address) { word(out, address, true, 0xFF); }
