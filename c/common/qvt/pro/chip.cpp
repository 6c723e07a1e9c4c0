// The chip model: stores the numeric and range keys of a device section in
// its device part, post-processes each section for its family (structured
// keys, interrupt tables, count checks), maximises the memory description,
// and answers the bank, common-RAM, mapping and presence queries.
#include "qvt/pro/chip.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alert.h"
#include "alloc.h"
#include "chipinfo.h"
#include "qvdebug.h"
#include "strcache.h"
#include "vector.h"

namespace {

// Limits beyond which device data would shift past a word or make absurd
// numbers of banks; such data is reported instead of computed.
const uint32_t kMaxPcBits1x = 32;
// The 18 family computes its ROM top as (1 << (pcbits + 1)) - 1, so 31 is the largest value whose
// result, 0xFFFFFFFF, still fits the 32-bit romtop.
const uint32_t kMaxPcBits18 = 31;
const uint32_t kMaxBsrBits = 16;
// With 7 bits there are 128 banks, which fits; 8 bits would give 256, and the uint8_t cast in
// chip_setupMemory would store 0.
const uint32_t kMaxBankSelBits = 7;  // the bank count is kept in a byte
const uint32_t kMaxEeAdrBits = 31;
const uint32_t kMaxVector = 1023;

// A null chip or a chip without an architecture entry gives 0, which lies outside the ranges of
// both chip_is18 and chip_is1x, so such a chip belongs to neither family.
uint32_t arch_value(const ChipInfo* chip) { return chip && chip->c_arch ? chip->c_arch->value : 0; }

// The pair 0-0 stands for "not set", which is what a zeroed device holds. A range such as 0-0x5F
// counts as present because its upper end is nonzero.
bool present(const AddrRange& r) { return r.lo != 0 || r.hi != 0; }

void set_single(AddrRange& r, uint32_t lo, uint32_t hi) {
    r.lo = lo;
    r.hi = hi;
    r.next = nullptr;
}

// Takes the pointer by reference, so a vector created here is stored in the device field and found
// again on the next call.
Vector* ensure(Vector*& v) {
    if (!v) v = vec_new();
    return v;
}

// Frees the records as well as the vector, so the vector must own its elements. The caller's
// pointer is nulled, which makes a second call do nothing and lets ensure() start afresh.
void free_range_vector(Vector*& v) {
    if (!v) return;
    for (uint32_t i = 0; i < vec_size(v); ++i) std::free(vec_elementAt(v, i));
    vec_destroy(v);
    v = nullptr;
}

ChipRange* range_at(const Vector* v, uint32_t i) { return static_cast<ChipRange*>(vec_elementAt(v, i)); }

const char* first_value(const ChipInfo* chip, const char* key) { return chipinfo_value(chip, key); }

// Fatal 1016 or 1015 for the structured keys.
void missing_args(const char* plural, const char* key) {
    // The plural text fills the first %s of the message: callers pass "(s)" when several arguments
    // may be absent and "" when one is.
    alert_fatal(1016 /* "missing argument%s to \"%s\" specification in chipinfo file \"%s\" at line %d" */, plural, key,
                chipinfo_currentFile() ? chipinfo_currentFile() : "", int(chipinfo_currentLine()));
}
void missing_key(const char* key) {
    alert_fatal(1015 /* "missing \"%s\" specification in chipinfo file \"%s\" at line %d" */, key,
                chipinfo_currentFile() ? chipinfo_currentFile() : "", int(chipinfo_currentLine()));
}

// A numeric key's value from the key tables (0 when absent or unreadable).
uint64_t key_number(const ChipInfo* chip, const char* key) {
    // Stays 0 when the key has no text, so callers that must tell an absent key from a zero one
    // test first_value as well.
    uint64_t v = 0;
    if (const char* t = first_value(chip, key)) chipinfo_parseHex(t, &v);
    return v;
}

// Compares the full 64-bit number from the key tables. chip_setNumKey keeps just the low 32 bits
// of such a key, so 0x100000010 would be stored as 0x10 and pass a check made on the field alone.
// An absent key is not reported here.
void check_bits(const ChipInfo* chip, const char* key, uint64_t limit) {
    if (first_value(chip, key) && key_number(chip, key) > limit) chipinfo_error(chip, "%s value too large", key);
}

}  // namespace

// ---- filling ----------------------------------------------------------------

void chip_addRange(Vector* v, uint32_t lo, uint32_t hi) {
    // The vector takes ownership of a zeroed heap record, which free_range_vector later releases.
    // The limits are stored as given, with no check of their order and no merging with earlier
    // ranges.
    auto* r = static_cast<ChipRange*>(checked_calloc(sizeof(ChipRange)));
    r->lo = lo;
    r->hi = hi;
    vec_add(v, r);
}

// Tests a span of architecture values rather than a mask: 0x80 to 0x400 inclusive. It does not
// overlap the 1 to 64 span of chip_is1x, so a chip is in at most one family.
int chip_is18(const ChipInfo* chip) {
    uint32_t a = arch_value(chip);
    return a >= 0x80 && a <= 0x400;
}

int chip_is1x(const ChipInfo* chip) {
    uint32_t a = arch_value(chip);
    return a >= 1 && a <= 64;
}

// Releases what the device part owns and leaves it zeroed, ready to be filled again. Lists and
// tables go first, because the final memset wipes the pointers to them.
void chip_clearDevice(ChipDevice* d) {
    free_range_vector(d->indel2ram);
    free_range_vector(d->indel2rom);
    free_range_vector(d->fulvorram);
    free_range_vector(d->fulvorrom);
    free_range_vector(d->gprbanks);
    free_range_vector(d->sfrbanks);
    free_range_list(d->volsfrs);
    free_range_vector(d->zor1x.rambanks);
    free_range_vector(d->zor1x.commons);
    if (ChipIntSrcTable* t = d->zor1x.intsrcs) {
        // Slots for vector numbers without a source hold null, which free accepts. The name and
        // description strings come from the string cache and are not freed with the record.
        for (uint32_t i = 0; i < vec_size(t->int_srcs); ++i) std::free(vec_elementAt(t->int_srcs, i));
        vec_destroy(t->int_srcs);
        std::free(t);
    }
    std::free(d->zor1x.ivtbase);
    std::free(d->zor1x.intstat);
    std::free(d->zor1x.ivtenable);
    // Zeroing is more than tidying: present() reads 0-0 as unset and ensure() creates a vector
    // just when it finds null, so stale values would trigger "Too many" errors or reuse freed
    // memory.
    std::memset(d, 0, sizeof *d);
}

// The index selects a field within the chip's family, and the same index can mean different
// things: 1 sets romtop on the 18 family but romsize on 1x. The architecture must therefore be
// known before the first key is stored. An index without a case, or a chip of neither family, is
// ignored. The ramsize, romtop, romsize and banks values stored here are later replaced by
// chip_setupMemory.
void chip_setNumKey(ChipInfo* chip, int index, uint64_t value) {
    ChipDevice& d = chip->c_chip;
    uint32_t v32 = uint32_t(value);
    if (chip_is18(chip)) {
        switch (index) {
        case 0:
            d.ramsize = v32;
            break;
        case 1:
            // Turns a size into the last address, so 0x8000 becomes 0x7FFF. Zero is kept as 0
            // because subtracting would wrap to 0xFFFFFFFF.
            d.romtop = value ? uint32_t(value - 1) : 0;
            break;
        case 10:
            d.stackdepth = v32;
            break;
        case 14:
            d.pcbits = v32;
            break;
        case 15:
            d.eeadrbits = v32;
            break;
        case 17:
            d.bsrbits = v32;
            break;
        default:
            break;
        }
        return;
    }
    if (!chip_is1x(chip)) return;
    ChipZor1x& z = d.zor1x;
    switch (index) {
    case 1:
        z.romsize = value;
        break;
    case 2:
        z.banks = uint8_t(value);
        break;
    case 3:
        z.databank = value;
        break;
    case 4:
        z.sparebit = uint8_t(value);
        break;
    case 5:
        z.osccal = value;
        break;
    case 6:
        z.osccon = value;
        break;
    case 7:
        d.flash_read = v32;
        break;
    case 8:
        d.flash_write = v32;
        // The erase size defaults to the write size. The order of the two keys does not matter: an
        // erase size stored earlier is nonzero and kept, and one that comes later overwrites this
        // default through case 9.
        if (d.flash_erase == 0) d.flash_erase = v32;
        break;
    case 9:
        d.flash_erase = v32;
        break;
    case 10:
        d.stackdepth = v32;
        break;
    case 11:
        z.pagesize = v32;
        break;
    case 12:
        z.banksize = v32;
        break;
    case 13:
        z.linearbase = value;
        break;
    case 14:
        d.pcbits = v32;
        break;
    case 15:
        d.eeadrbits = v32;
        break;
    case 16:
        z.bankselbits = v32;
        break;
    default:
        break;
    }
}

// Sends the range to the family's own setter, since the index numbering differs: 1 replaces the
// single common range on the 18 family but appends to a list on 1x.
void chip_setRangeKey(ChipInfo* chip, int index, uint32_t lo, uint32_t hi) {
    if (chip_is18(chip))
        chip_setRange18(chip, index, lo, hi);
    else if (chip_is1x(chip))
        chip_setRange1x(chip, index, lo, hi);
}

void chip_setRange18(ChipInfo* chip, int index, uint32_t lo, uint32_t hi) {
    ChipDevice& d = chip->c_chip;
    switch (index) {
    case 1:
        // This family has one common range, so a second one is reported. The test must come before
        // set_single, which overwrites the field it looks at.
        if (present(d.common)) chipinfo_error(chip, "Too many COMMON RAM ranges defined");
        if (lo > hi) chipinfo_error(chip, "Invalid COMMON limits");
        set_single(d.common, lo, hi);
        break;
    case 4:
        chip_addRange(ensure(d.indel2ram), lo, hi);
        break;
    case 5:
        chip_addRange(ensure(d.indel2rom), lo, hi);
        break;
    case 8:
        chip_addRange(ensure(d.fulvorrom), lo, hi);
        break;
    case 9:
        chip_addRange(ensure(d.fulvorram), lo, hi);
        break;
    case 11:
        add_banked_range(&d.volsfrs, lo, hi, 0, 1);
        break;
    case 12:
        set_single(d.eeprom, lo, hi);
        break;
    case 15:
        chip_addRange(ensure(d.gprbanks), lo, hi);
        break;
    case 16:
        chip_addRange(ensure(d.sfrbanks), lo, hi);
        break;
    case 17:
        set_single(d.extmem, lo, hi);
        break;
    case 18:
        set_single(d.cfgmem, lo, hi);
        break;
    case 19:
        set_single(d.useridmem, lo, hi);
        break;
    case 20:
        set_single(d.devidmem, lo, hi);
        break;
    case 21:
        if (present(d.sfrcommon)) chipinfo_error(chip, "Too many SFRCOMMON RAM ranges defined");
        if (lo > hi) chipinfo_error(chip, "Invalid SFRCOMMON limits");
        set_single(d.sfrcommon, lo, hi);
        break;
    default:
        break;
    }
}

void chip_setRange1x(ChipInfo* chip, int index, uint32_t lo, uint32_t hi) {
    ChipDevice& d = chip->c_chip;
    ChipZor1x& z = d.zor1x;
    // Both lists are created by whichever range key comes first, even one that belongs to neither,
    // so the cases below can add to them directly.
    ensure(z.rambanks);
    ensure(z.commons);
    switch (index) {
    case 0:
        chip_addRange(z.rambanks, lo, hi);
        // Recounted from the vector after each addition so that the byte-sized count follows the
        // list.
        z.nrambanks = uint8_t(vec_size(z.rambanks));
        break;
    case 1:
        chip_addRange(z.commons, lo, hi);
        break;
    case 10:
        z.flashdata.lo = lo;
        z.flashdata.hi = hi;
        break;
    case 11:
        add_banked_range(&d.volsfrs, lo, hi, 0, 1);
        break;
    case 12:
        set_single(d.eeprom, lo, hi);
        break;
    case 13:
        if (present(z.config)) chipinfo_error(chip, "Too many CONFIG ranges defined");
        set_single(z.config, lo, hi);
        break;
    case 14:
        if (present(z.idloc)) chipinfo_error(chip, "Too many IDLOC ranges defined");
        set_single(z.idloc, lo, hi);
        break;
    default:
        break;
    }
}

// ---- post-processing --------------------------------------------------------

void zor1x_postKeys(ChipInfo* chip) {
    // Runs after the section's keys are stored: it turns the text keys into codes and then checks
    // how often each key was given.
    ChipDevice& d = chip->c_chip;
    ChipZor1x& z = d.zor1x;
    // The field points at the text held by the key tables; no copy is made here.
    d.procid = first_value(chip, "PROCID");
    const char* ft = first_value(chip, "FLASHTYPE");
    if (!ft || !*ft)
        z.flashtype = 240;
    else if (!std::strcmp(ft, "READ"))
        z.flashtype = 0;
    else if (!std::strcmp(ft, "READWRITE_1"))
        z.flashtype = 1;
    else if (!std::strcmp(ft, "READWRITE_A"))
        z.flashtype = 2;
    else if (!std::strcmp(ft, "READWRITE_B"))
        z.flashtype = 3;
    else {
        // A distinct code keeps an unrecognised type apart from 240, which marks a missing or
        // empty key.
        z.flashtype = 255;
        chipinfo_error(chip, "Unknown FLASHTYPE");
    }
    const char* oh = first_value(chip, "OSCHOW");
    if (!oh)
        z.oschow = 0;
    else if (!std::strcmp(oh, "RETLW"))
        z.oschow = 1;
    else if (!std::strcmp(oh, "CALWORD"))
        z.oschow = 2;
    else
        chipinfo_error(chip, "Unknown OSCHOW");
    const char* ei = first_value(chip, "EEPROMINT");
    if (!ei)
        z.eepromint = 0;
    else if (!std::strcmp(ei, "EEREG_INT"))
        z.eepromint = 1;
    else if (!std::strcmp(ei, "NVMREG_INT"))
        z.eepromint = 2;
    else
        chipinfo_error(chip, "Unknown register interface");

    // The two numbers are the least and greatest permitted counts, so these keys must appear
    // exactly once. RAMBANK below is required too but may be repeated, and the keys after it are
    // optional.
    for (const char* k : {"ROMSIZE", "BANKS", "BANKSIZE", "PAGESIZE", "STACKDEPTH", "PCBITS", "BANKSELBITS"})
        chipinfo_checkCount(chip, 1, 1, k, nullptr);
    chipinfo_checkCount(chip, 1, -1, "RAMBANK", nullptr);
    for (const char* k : {"COMMON", "EEPROM", "DATABANK", "SPAREBIT", "OSCCAL", "OSCCON", "EEADRBITS", "FLASH_READ",
                          "FLASH_WRITE", "FLASH_ERASE", "FLASHDATA"})
        chipinfo_checkCount(chip, 0, 1, k, nullptr);
    // LINEARBASE is demanded on the 0x30 architectures and rejected on the others. These are the
    // same ones chip_isE14 accepts, where chip_bankedToLinear and chip_linearToBanked use the
    // value.
    if (chipinfo_isArch(chip, 0x30))
        chipinfo_checkCount(chip, 1, 1, "LINEARBASE", nullptr);
    else
        chipinfo_checkCount(chip, 0, 0, "LINEARBASE", nullptr);

    // Values the bank arithmetic divides by or shifts with.
    if (first_value(chip, "BANKSIZE") && key_number(chip, "BANKSIZE") == 0) chipinfo_error(chip, "BANKSIZE of 0");
    check_bits(chip, "PCBITS", kMaxPcBits1x);
    check_bits(chip, "BANKSELBITS", kMaxBankSelBits);
    check_bits(chip, "EEADRBITS", kMaxEeAdrBits);
}

// Reads the range fields as well as the key texts, so the range keys must already be stored:
// whether EEADRBITS is required or forbidden depends on the EEPROM range.
void zor18_postKeys(ChipInfo* chip) {
    ChipDevice& d = chip->c_chip;
    d.procid = first_value(chip, "PROCID");
    d.errata = first_value(chip, "ERRATA");
    d.family = first_value(chip, "FAMILY");
    const char* plib = first_value(chip, "PLIB");
    // PLIB is read as a decimal number and reduced to a flag; a missing key, or text without a
    // leading number, gives false.
    d.plib = plib && std::strtol(plib, nullptr, 10) != 0;
    if (const char* ew = first_value(chip, "FLASH_EW")) {
        unsigned e = 0, w = 0;
        // Two hexadecimal numbers, erase size first: "40,20" gives an erase size of 0x40 and a
        // write size of 0x20. Anything that does not yield both is fatal.
        if (std::sscanf(ew, "%x,%x", &e, &w) != 2) missing_args("", "FLASH_EW");
        d.flash_erase = e;
        d.flash_write = w;
    } else {
        d.flash_erase = d.flash_write = 0;
    }
    for (const char* k :
         {"RAMSIZE", "ROMSIZE", "COMMON", "SFRCOMMON", "GPRBANKS", "SFRBANKS", "CFGMEM", "PCBITS", "BSRBITS"})
        chipinfo_checkCount(chip, 1, 1, k, nullptr);
    for (const char* k : {"USERIDMEM", "DEVIDMEM", "EEPROM", "EXTMEM"}) chipinfo_checkCount(chip, 0, 1, k, nullptr);
    // chip_setupMemory recomputes the end of the EEPROM from EEADRBITS, so the key is needed
    // exactly when there is a range to extend.
    if (d.eeprom.lo && d.eeprom.hi)
        chipinfo_checkCount(chip, 1, 1, "EEADRBITS", nullptr);
    else
        chipinfo_checkCount(chip, 0, 0, "EEADRBITS", nullptr);
    // A missing or zero STACKDEPTH becomes 31.
    if (d.stackdepth == 0) d.stackdepth = 31;
    check_bits(chip, "PCBITS", kMaxPcBits18);
    check_bits(chip, "BSRBITS", kMaxBsrBits);
    check_bits(chip, "EEADRBITS", kMaxEeAdrBits);
}

// Serves both families in spite of its name. The interrupt tables live in the zor1x part of the
// device on either family, and are filled here from their text keys.
void zor1x_chip_post(ChipInfo* chip) {
    QV_ENTER("zor1x_chip_post", "chip=%s", chip->c_name ? chip->c_name : "");
    ChipZor1x& z = chip->c_chip.zor1x;
    if (chip_is18(chip))
        zor18_postKeys(chip);
    else if (chip_is1x(chip))
        zor1x_postKeys(chip);
    // On architecture 0x200 the four interrupt keys below are mandatory and a missing one is
    // fatal. Elsewhere they are optional, but parsed when given.
    bool ivt = chipinfo_isArch(chip, 0x200);

    if (Vector* srcs = chipinfo_values(chip, "INTSRC"); srcs && vec_size(srcs)) {
        auto* t = static_cast<ChipIntSrcTable*>(checked_calloc(sizeof(ChipIntSrcTable)));
        // Builds a table indexed directly by vector number, which is what lets chip_intSrc look a
        // source up without searching. The text of an entry is name,number with an optional third
        // field for the description.
        t->int_srcs = vec_new();
        z.intsrcs = t;
        for (uint32_t i = 0; i < vec_size(srcs); ++i) {
            const char* v = static_cast<const char*>(vec_elementAt(srcs, i));
            const char* c1 = std::strchr(v, ',');
            if (!c1) missing_args("(s)", "INTSRC");
            const char* c2 = std::strchr(c1 + 1, ',');
            // The number runs to the second comma, or to the end of the text when there is no
            // description. For "ABC,5,text" it is "5".
            std::string num(c1 + 1, c2 ? c2 : c1 + 1 + std::strlen(c1 + 1));
            char* end = nullptr;
            unsigned long n = std::strtoul(num.c_str(), &end, 10);
            // The empty test is needed on its own, because strtoul leaves end at the terminating
            // zero for an empty string and *end would look like success. *end catches trailing
            // characters, as in "5x".
            if (num.empty() || *end || n > kMaxVector)
                chipinfo_error(chip, "Invalid INTSRC vector number \"%s\"", num.c_str());
            auto* e = static_cast<ChipIntSrc*>(checked_calloc(sizeof(ChipIntSrc)));
            e->name = cache_string(std::string(v, c1).c_str());
            e->vector = uint32_t(n);
            // Nothing after the second comma leaves the description null, the same as having no
            // second comma. The table is then padded with null slots up to the number: a first
            // entry for vector 5 makes slots 0 to 5.
            if (c2 && c2[1]) e->description = cache_translate(c2 + 1, "*", " ");
            while (vec_size(t->int_srcs) <= n) vec_add(t->int_srcs, nullptr);
            // When two entries give the same vector number, the later one replaces the earlier,
            // whose record is freed here. For a new number the slot is null and the free does
            // nothing.
            std::free(vec_elementAt(t->int_srcs, uint32_t(n)));
            vec_setAt(t->int_srcs, e, uint32_t(n));
            t->highest = std::max(t->highest, uint32_t(n));
            QV_TRACEF("INTSRC %s @ %u '%s'", e->name, e->vector, e->description ? e->description : "<n/a>");
        }
    } else if (ivt) {
        missing_key("INTSRC");
    }

    if (const char* v = first_value(chip, "INTSTAT")) {
        auto* s = static_cast<ChipIntStat*>(checked_calloc(sizeof(ChipIntStat)));
        z.intstat = s;
        // A hexadecimal address followed by two decimal numbers; all three must be read.
        if (std::sscanf(v, "%x,%u,%u", &s->address, &s->first, &s->second) != 3) missing_args("(s)", "INTSTAT");
        QV_TRACEF("INTSTAT %X<%u,%u>", s->address, s->second, s->first);
    } else if (ivt) {
        missing_key("INTSTAT");
    }

    if (const char* v = first_value(chip, "IVTBASE")) {
        auto* b = static_cast<ChipIvtBase*>(checked_calloc(sizeof(ChipIvtBase)));
        // Stored before parsing because the trace line below calls chip_ivtBaseDefault, which
        // finds the record through the chip.
        z.ivtbase = b;
        // Six hexadecimal numbers in address and default pairs, in the order low, high, upper.
        if (std::sscanf(v, "%x,%x,%x,%x,%x,%x", &b->low_addr, &b->low_default, &b->high_addr, &b->high_default,
                        &b->upper_addr, &b->upper_default) != 6)
            missing_args("(s)", "IVTBASE");
        QV_TRACEF("IVTBASE %X,%X,%X (%X)", b->low_addr, b->high_addr, b->upper_addr, chip_ivtBaseDefault(chip));
    } else if (ivt) {
        missing_key("IVTBASE");
    }

    if (const char* v = first_value(chip, "IVTENABLE")) {
        const char* c = std::strchr(v, ',');
        // Without a comma the entry cannot be split and the message uses the plural; with a comma
        // but nothing behind it, just the number is absent.
        if (!c) missing_args("(s)", "IVTENABLE");
        if (!c[1]) missing_args("", "IVTENABLE");
        auto* e = static_cast<ChipIvtEnable*>(checked_calloc(sizeof(ChipIvtEnable)));
        e->name = cache_string(std::string(v, c).c_str());
        e->number = uint32_t(std::strtoul(c + 1, nullptr, 10));
        z.ivtenable = e;
        QV_TRACEF("IVTENABLE %s = %u", e->name, e->number);
    } else if (ivt) {
        missing_key("IVTENABLE");
    }
    QV_EXIT("zor1x_chip_post", "chip=%s", chip->c_name ? chip->c_name : "");
}

// ---- set-up -------------------------------------------------------------------

void chip_bankRanges(Vector* v, uint32_t n, uint32_t size) {
    // Extends a partial list to n banks by repeating the pattern of the given ones. An empty list
    // offers no pattern and a zero size would divide by zero, so both leave the vector as it is.
    if (!v || vec_size(v) == 0 || size == 0) return;
    uint64_t chunk_lo = UINT64_MAX, chunk_hi = 0, top_bank = 0;
    for (uint32_t i = 0; i < vec_size(v); ++i) {
        const ChipRange* r = range_at(v, i);
        uint64_t bank = r->lo / size;
        // Offsets are taken from the start of the bank that holds the range's lower end. The
        // widest span over the given ranges becomes the pattern: with size 0x80, 0x20-0x7F and
        // 0xA0-0xEF give offsets 0x20 to 0x7F.
        chunk_lo = std::min<uint64_t>(chunk_lo, r->lo - bank * size);
        chunk_hi = std::max<uint64_t>(chunk_hi, r->hi - bank * size);
        top_bank = std::max(top_bank, bank);
    }
    // Filling starts above both the number of entries and the highest bank seen, so no given bank
    // is repeated. The two ranges above give count 2; with n = 4 the loop adds 0x120-0x17F and
    // 0x1A0-0x1FF.
    uint64_t count = std::max<uint64_t>(vec_size(v), top_bank + 1);
    for (uint64_t b = count; b < n; ++b) {
        uint64_t lo = chunk_lo + b * size, hi = chunk_hi + b * size;
        // The sums are 64-bit, so a bank that would end beyond a 32-bit address is noticed and
        // ends the loop instead of wrapping.
        if (hi > 0xFFFFFFFFu) break;
        chip_addRange(v, uint32_t(lo), uint32_t(hi));
    }
}

// Replaces the sizes given in the device data by the largest that the address widths allow. It
// needs the numeric and range keys stored first, and it checks the widths in the device fields
// itself before shifting by them.
void chip_setupMemory(ChipInfo* chip) {
    ChipDevice& d = chip->c_chip;
    if (chip_is18(chip)) {
        if (d.pcbits > kMaxPcBits18) chipinfo_error(chip, "PCBITS value too large");
        if (d.bsrbits > kMaxBsrBits) chipinfo_error(chip, "BSRBITS value too large");
        // A real external memory range decides the top of program memory. Otherwise pcbits does:
        // 20 gives (1 << 21) - 1 = 0x1FFFFF.
        if (d.extmem.lo < d.extmem.hi)
            d.romtop = d.extmem.hi;
        else
            d.romtop = uint32_t((uint64_t(1) << (d.pcbits + 1)) - 1);
        if (d.eeprom.lo && d.eeprom.hi) {
            if (d.eeadrbits > kMaxEeAdrBits || uint64_t(d.eeprom.lo) + (uint64_t(1) << d.eeadrbits) - 1 > 0xFFFFFFFFu)
                chipinfo_error(chip, "EEADRBITS value too large");
            // The start is kept and the end recomputed from the address width: lo 0x310000 with 8
            // bits gives hi 0x3100FF. The sum was checked in 64 bits above, since the field holds
            // 32.
            d.eeprom.hi = uint32_t(d.eeprom.lo + (uint64_t(1) << d.eeadrbits) - 1);
        }
        // Banks are 256 bytes on this family, so bsrbits of 4 gives 16 banks and a ramsize of
        // 4096.
        uint64_t nbanks = uint64_t(1) << d.bsrbits;
        d.ramsize = uint32_t(nbanks * 256);
        AddrRange* banks = nullptr;
        // Points at the link to fill next, so banks are appended in ascending address order
        // without special treatment of the first.
        AddrRange** tail = &banks;
        for (uint64_t b = 0; b < nbanks; ++b) {
            *tail = static_cast<AddrRange*>(checked_calloc(sizeof(AddrRange)));
            (*tail)->lo = uint32_t(b * 256);
            (*tail)->hi = uint32_t(b * 256 + 255);
            tail = &(*tail)->next;
        }
        // Collects what is not general purpose RAM: the common range, the SFR common range and the
        // SFR banks. Taking these out of the full bank list leaves the general purpose ranges, so
        // a common range of 0-0x5F leaves 0x60-0xFF of bank 0.
        AddrRange* taken = nullptr;
        if (present(d.common)) add_banked_range(&taken, d.common.lo, d.common.hi, 256, 0);
        if (present(d.sfrcommon)) add_banked_range(&taken, d.sfrcommon.lo, d.sfrcommon.hi, 256, 0);
        for (uint32_t i = 0; d.sfrbanks && i < vec_size(d.sfrbanks); ++i)
            add_banked_range(&taken, range_at(d.sfrbanks, i)->lo, range_at(d.sfrbanks, i)->hi, 256, 0);
        AddrRange* gpr = subtract_ranges(banks, taken);
        free_range_list(banks);
        free_range_list(taken);
        // Results overwrite the existing records in order and further ones are appended, so the
        // vector and its records are reused rather than rebuilt.
        ensure(d.gprbanks);
        uint32_t i = 0;
        for (const AddrRange* r = gpr; r; r = r->next, ++i) {
            if (i < vec_size(d.gprbanks)) {
                range_at(d.gprbanks, i)->lo = r->lo;
                range_at(d.gprbanks, i)->hi = r->hi;
            } else {
                chip_addRange(d.gprbanks, r->lo, r->hi);
            }
        }
        free_range_list(gpr);
        return;
    }
    if (!chip_is1x(chip)) return;
    ChipZor1x& z = d.zor1x;
    if (d.pcbits > kMaxPcBits1x) chipinfo_error(chip, "PCBITS value too large");
    if (z.bankselbits > kMaxBankSelBits) chipinfo_error(chip, "BANKSELBITS value too large");
    if (z.banksize == 0) chipinfo_error(chip, "BANKSIZE of 0");
    // On this family the width counts locations directly: pcbits of 13 gives 0x2000. The 64-bit
    // shift is needed because the permitted maximum of 32 gives a value beyond 32 bits.
    z.romsize = uint64_t(1) << d.pcbits;
    if (chipinfo_isArch(chip, 0x7) && z.romsize >= z.config.lo && present(z.config)) z.romsize = z.config.lo - 1;
    if (d.eeprom.lo && d.eeprom.hi) {
        if (d.eeadrbits > kMaxEeAdrBits || uint64_t(d.eeprom.lo) + (uint64_t(1) << d.eeadrbits) - 1 > 0xFFFFFFFFu)
            chipinfo_error(chip, "EEADRBITS value too large");
        d.eeprom.hi = uint32_t(d.eeprom.lo + (uint64_t(1) << d.eeadrbits) - 1);
    }
    uint32_t n = 1u << z.bankselbits;
    // Common RAM is repeated in each bank by the same pattern rule as the RAM banks, except on the
    // 0x6 architectures, where the list stays as given. chip_linearRanges allows for such a short
    // list.
    if (!chipinfo_isArch(chip, 0x6)) chip_bankRanges(z.commons, n, z.banksize);
    chip_bankRanges(z.rambanks, n, z.banksize);
    z.banks = uint8_t(n);
}

// ---- queries --------------------------------------------------------------------

int chip_isZor12(const ChipInfo* c) { return chipinfo_isArch(c, ARCH_ZOR12); }
int chip_isZor12E(const ChipInfo* c) { return chipinfo_isArch(c, ARCH_ZOR12E); }
int chip_isZor12IE(const ChipInfo* c) { return chipinfo_isArch(c, ARCH_ZOR12IE); }
int chip_isZor12Any(const ChipInfo* c) { return chipinfo_isArch(c, 0x7); }
int chip_isE12(const ChipInfo* c) { return chipinfo_isArch(c, 0x6); }
int chip_isZor14(const ChipInfo* c) { return chipinfo_isArch(c, ARCH_ZOR14); }
int chip_isZor14E(const ChipInfo* c) { return chipinfo_isArch(c, ARCH_ZOR14E); }
int chip_isZor14Any(const ChipInfo* c) { return chipinfo_isArch(c, 0x38); }
int chip_isE14(const ChipInfo* c) { return chipinfo_isArch(c, 0x30); }
int chip_isZor18V(const ChipInfo* c) { return chipinfo_isArch(c, 0x200); }
int chip_is18OrE14(const ChipInfo* c) { return chip_is18(c) || chip_isE14(c); }
int chip_is18OrE14Alt(const ChipInfo* c) { return chip_is18OrE14(c); }
// True for the 18 family and for a value with a bit outside 0x3. Architecture value 0x4 therefore
// counts as not baseline, although chip_isZor12Any includes it.
int chip_isNotBaseline(const ChipInfo* c) { return chip_is18(c) || (arch_value(c) & ~uint32_t(0x3)) != 0; }
int chip_isJChip(const ChipInfo* c) { return chip_is18(c) && c->c_name && std::strchr(c->c_name, 'J'); }
int chip_hasExtMem(const ChipInfo* c) { return chip_is18(c) && c->c_chip.extmem.lo < c->c_chip.extmem.hi; }
// Needs both ends nonzero, unlike present(), which accepts one. chip_setupMemory uses the same
// condition before it extends the range.
int chip_hasEeprom(const ChipInfo* c) { return c->c_chip.eeprom.lo != 0 && c->c_chip.eeprom.hi != 0; }

uint32_t chip_eepromSize(const ChipInfo* c) {
    // Both ends are inclusive, hence the + 1: 0x310000-0x3100FF is 256.
    return chip_hasEeprom(c) ? c->c_chip.eeprom.hi - c->c_chip.eeprom.lo + 1 : 0;
}

namespace {
// The two families keep this range in different fields; choosing here lets the queries below share
// one test.
const AddrRange* idloc_range(const ChipInfo* c) { return chip_is18(c) ? &c->c_chip.useridmem : &c->c_chip.zor1x.idloc; }
}  // namespace

int chip_hasIdLoc(const ChipInfo* c) { return present(*idloc_range(c)); }
int chip_inIdLoc(const ChipInfo* c, uint32_t a) {
    // The presence test matters for address 0, which would otherwise match an unset 0-0 range.
    const AddrRange* r = idloc_range(c);
    return present(*r) && a >= r->lo && a <= r->hi;
}

int chip_hasConfigMem(const ChipInfo* c) {
    // The 18 family needs lo below hi, while on 1x a range of one location counts too.
    return chip_is18(c) ? c->c_chip.cfgmem.lo < c->c_chip.cfgmem.hi : present(c->c_chip.zor1x.config);
}

int chip_inConfigMem(const ChipInfo* c, uint32_t a) {
    if (!chip_hasConfigMem(c)) return 0;
    const AddrRange& r = chip_is18(c) ? c->c_chip.cfgmem : c->c_chip.zor1x.config;
    return a >= r.lo && a <= r.hi;
}

int chip_hasCommon(const ChipInfo* c) {
    if (chip_is18(c)) return present(c->c_chip.common);
    return c->c_chip.zor1x.commons && vec_size(c->c_chip.zor1x.commons) > 0;
}

uint32_t chip_commonBank(const ChipInfo* c) {
    // Only the 18 family has a single common range in a fixed 256-byte bank, so lo >> 8 is its
    // bank number. Another chip trips the assertion, or gets 0 where assertions do nothing.
    DB_ASSERT(chip_is18(c));
    return chip_is18(c) ? c->c_chip.common.lo >> 8 : 0;
}

uint32_t chip_commonTop(const ChipInfo* c) {
    // Takes the highest end over the whole list, so after chip_setupMemory has repeated the common
    // RAM this can lie in the last bank. No common RAM gives 0.
    uint32_t top = 0;
    const Vector* v = c->c_chip.zor1x.commons;
    for (uint32_t i = 0; v && i < vec_size(v); ++i) top = std::max(top, range_at(v, i)->hi);
    return top;
}

uint32_t chip_commonTopBank(const ChipInfo* c) {
    uint32_t b = c->c_chip.zor1x.banksize;
    return b ? chip_commonTop(c) / b : 0;
}

uint32_t chip_addrBank(const ChipInfo* c, uint32_t a) {
    uint32_t b = c->c_chip.zor1x.banksize;
    // A zero bank size, as on a device that never set one, gives bank 0 instead of a division by
    // zero.
    return a == 0 || b == 0 ? 0 : a / b;
}

uint32_t chip_bankBase(const ChipInfo* c, uint32_t a) { return chip_addrBank(c, a) * c->c_chip.zor1x.banksize; }

uint32_t chip_gprStart(const ChipInfo* c) {
    const Vector* v = c->c_chip.zor1x.rambanks;
    if (!chip_isE14(c) || !v || vec_size(v) == 0) return 0;
    // Relies on the first list entry being the one in bank 0, since the value is used as an offset
    // within a bank.
    return range_at(v, 0)->lo;
}

uint32_t chip_gprPerBank(const ChipInfo* c) {
    const Vector* v = c->c_chip.zor1x.commons;
    if (!chip_isE14(c) || !v || vec_size(v) == 0) return 0;
    uint32_t s = chip_gprStart(c), lo = range_at(v, 0)->lo;
    // The bytes between the start of banked RAM and the common RAM of the first bank: with RAM
    // from 0x20 and common from 0x70 this is 0x50. The comparison keeps the unsigned subtraction
    // from wrapping.
    return lo > s ? lo - s : 0;
}

uint64_t chip_bankedToLinear(const ChipInfo* c, uint64_t a) {
    uint32_t B = c->c_chip.zor1x.banksize;
    if (!chip_isE14(c) || B == 0) return a;
    uint64_t k = a / B;
    // Linear addresses join the general purpose parts of the banks without gaps. With bank size
    // 0x80, start 0x20, 0x50 bytes per bank and linearbase 0x2000, address 0xA5 is in bank 1 at 5
    // past the start, giving 0x2000 + 5 + 0x50 = 0x2055.
    return c->c_chip.zor1x.linearbase + (a - k * B - chip_gprStart(c)) + k * chip_gprPerBank(c);
}

uint64_t chip_linearToBanked(const ChipInfo* c, uint64_t x) {
    uint32_t B = c->c_chip.zor1x.banksize, G = chip_gprPerBank(c);
    uint64_t L = c->c_chip.zor1x.linearbase;
    // Addresses below the linear window, and chips without usable banked RAM, come back unchanged.
    // G is tested because it is the divisor below.
    if (!chip_isE14(c) || B == 0 || G == 0 || x < L) return x;
    uint64_t o = x - L, k = o / G;
    // Undoes chip_bankedToLinear: 0x2055 is 0x55 into the window, so k = 1 with 5 left over, and
    // 0x80 + 0x20 + 5 = 0xA5.
    return k * B + chip_gprStart(c) + (o - k * G);
}

namespace {
// The range of a vector whose lo lies in the given bank, or null.
const ChipRange* range_in_bank(const Vector* v, uint64_t bank, uint32_t size) {
    // The size is a divisor and must not be zero; chip_linearRanges returns early in that case.
    // The first match wins, and a null vector gives null.
    for (uint32_t i = 0; v && i < vec_size(v); ++i)
        if (range_at(v, i)->lo / size == bank) return range_at(v, i);
    return nullptr;
}
}  // namespace

// Splits a block into the banked pieces it occupies, skipping common RAM between banks. With the
// layout used above, 0x20 bytes from 0x2040 start at banked 0x60 and give 0x60-0x6F and 0xA0-0xAF.
// The caller owns the new vector and its records; a size below 1 or a zero bank size gives an
// empty one.
Vector* chip_linearRanges(const ChipInfo* c, uint64_t start, int64_t size) {
    Vector* out = vec_new();
    uint32_t B = c->c_chip.zor1x.banksize;
    if (size < 1 || B == 0) return out;
    uint64_t addr = start;
    if (chip_isE14(c) && start >= c->c_chip.zor1x.linearbase) addr = chip_linearToBanked(c, start);
    uint64_t left = uint64_t(size);
    while (left > 0) {
        uint64_t bank = addr / B;
        const Vector* commons = c->c_chip.zor1x.commons;
        const ChipRange* common = range_in_bank(commons, bank, B);
        // A bank without an entry of its own (the list not yet extended to
        // every bank) has its common RAM where the first bank has it; with
        // no common RAM at all the piece ends with the bank.
        uint64_t common_lo = common                         ? common->lo
                             : commons && vec_size(commons) ? bank * B + range_at(commons, 0)->lo % B
                                                            : bank * B + B;
        // A piece that starts below the common RAM stops just before it; one that starts inside or
        // above it may run to the end of the bank.
        uint64_t limit = common_lo > addr ? common_lo - 1 : bank * B + B - 1;
        uint64_t hi = std::min(addr + left - 1, limit);
        // The second test catches a 64-bit wrap in addr + left - 1. Stopping here, or for want of
        // a next bank below, returns pieces that cover less than the requested size.
        if (hi > 0xFFFFFFFFu || hi < addr) break;
        chip_addRange(out, uint32_t(addr), uint32_t(hi));
        left -= hi - addr + 1;
        if (left == 0) break;
        const ChipRange* next = range_in_bank(c->c_chip.zor1x.rambanks, bank + 1, B);
        if (!next) break;  // the block runs past the last bank
        addr = next->lo;
    }
    return out;
}

uint32_t chip_ivtBaseDefault(const ChipInfo* c) {
    const ChipIvtBase* b = c->c_chip.zor1x.ivtbase;
    if (!b) return 0;
    // Joins the three default bytes into one address: upper 0x01, high 0x02 and low 0x03 give
    // 0x010203. Without a table the result is 0.
    return (b->upper_default << 16) | (b->high_default << 8) | b->low_default;
}

const ChipIntSrc* chip_intSrc(const ChipInfo* c, uint32_t vector) {
    const ChipIntSrcTable* t = c->c_chip.zor1x.intsrcs;
    // Null is returned for a number past the table and also for an unused slot inside it, so
    // callers must test the result even for numbers below the highest vector.
    if (!t || vector >= vec_size(t->int_srcs)) return nullptr;
    return static_cast<const ChipIntSrc*>(vec_elementAt(t->int_srcs, vector));
}
