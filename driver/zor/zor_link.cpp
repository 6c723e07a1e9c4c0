// The 10/12/14/16-family options of the link and the passes after it, the
// configuration words, the library names, the code generator's metadata
// flags and the runtime sources.
#include "zor_link.h"

#include <cstring>
#include <string>
#include <strings.h>

#include "alert.h"
#include "alloc.h"
#include "chipinfo.h"
#include "config.h"
#include "family.h"
#include "memclass.h"
#include "metadata.h"
#include "qvdebug.h"
#include "qvt/pro/chip.h"
#include "reg.h"
#include "strcache.h"
#include "util.h"
#include "zor_memory.h"

namespace {
// The single instance behind zor_link(), also read and written by the hooks in zor.cpp.
// zor_linkReset assigns over it in place, so references to it stay valid.
ZorLinkState g_link;

constexpr uint64_t STD_C99 = 2;
constexpr uint64_t OPT_SPEED = 0x20000, OPT_LOCAL = 0x200000;
constexpr uint64_t RT_FLP = 0x100, RT_CLINK = 0x800, RT_RESETBITS = 0x20000, RT_DOWNLOAD = 0x40000,
                   RT_STACKCALL = 0x100000;
constexpr uint64_t PRAGMACONFIG_DRIVER = 1;
constexpr uint64_t STACK_HYBRID = 2, STACK_SOFTWARE = 4;
constexpr uint64_t DEBUGGER_FULVOR = 64;
constexpr uint32_t OSCHOW_CALWORD = 2;

uint32_t arch_of(const DriverState& d) { return zor_arch(d.chip); }
bool baseline(const DriverState& d) { return zor_isBaseline(arch_of(d)); }
bool enhanced(const DriverState& d) { return zor_isEnhanced(arch_of(d)); }
bool reentrant(const DriverState& d) { return d.reentrant || d.stack == STACK_HYBRID || d.stack == STACK_SOFTWARE; }
// Matches values to the %lX and %lx formats. Where unsigned long has 32 bits, the upper half of
// the value is lost.
unsigned long ul(uint64_t v) { return static_cast<unsigned long>(v); }

bool has_eeprom(const DriverState& d) { return d.chip && chip_eepromSize(d.chip) != 0; }
// The mid-range devices keep a calibration word at the top of program memory.
bool osccal_word(const DriverState& d) {
    const ChipZor1x& z = d.chip->c_chip.zor1x;
    // A nonzero osccal is not enough: devices whose oschow is OSCHOW_CALWORD are left out. The
    // chip must be set, as it is read without a test.
    return z.osccal != 0 && z.oschow != OSCHOW_CALWORD;
}

void link_opt(arglist* list, const char* text) { add_link_option(list, text); }

void reset_vector_options(DriverState& d, arglist* list, bool interrupt) {
    // The last word of program memory: a romsize of 0x400 gives 0x3FF, written as 03ffh in the
    // options below. The three 12-bit cases put reset_vec there and reset_wrap at 0.
    const uint64_t r = d.chip->c_chip.zor1x.romsize - 1;
    const uint64_t a = zor_mem().reset_addr;
    switch (arch_of(d)) {
    case ARCH_ZOR12IE:
        // With interrupt code, intentry is pinned four words after the reset address. Without it,
        // the psect merely follows in the chain.
        if (interrupt)
            add_link_optionf(list, "-preset_vec=0%lxh,reset_wrap=0h,intentry=0%lxh,init,end_init,cinit,clrtext", ul(r),
                             ul(a + 4));
        else
            add_link_optionf(list, "-preset_vec=0%lxh,reset_wrap=0h,intentry,init,end_init,cinit,clrtext", ul(r));
        break;
    case ARCH_ZOR12:
    case ARCH_ZOR12E:
        add_link_optionf(list, "-preset_vec=0%lxh,reset_wrap=0h,init,end_init,cinit,clrtext", ul(r));
        break;
    default:
        // A program meant for download gets intentry at its fixed address even when it has no
        // interrupt code.
        if (interrupt || (d.runtime & RT_DOWNLOAD))
            add_link_optionf(list, "-preset_vec=0%lXh,intentry=0%lXh,init,end_init", ul(a), ul(a + 4));
        else
            add_link_optionf(list, "-preset_vec=0%lXh,intentry,init,end_init", ul(a));
        // Returns instead of breaking, because here reset_vec sits at the reset address and the
        // top word must not be reserved.
        return;
    }
    // Reached by the 12-bit cases only: the top word now holds reset_vec, so it is withdrawn from
    // the program ranges.
    zor_reserveProgramRange(d, uint32_t(r), uint32_t(r));
}

// The callback type has no argument for context, so the driver state is fetched through drv(). The
// delta is not needed for the stack.
void note_unused(const char* class_name, uint32_t lo, uint32_t hi, int32_t) {
    zor_offerStackRange(drv(), class_name, lo, hi);
}

// The library prefix and name sizes follow the local-optimisation rule first.
const char* family_prefix(DriverState& d) {
    if (d.std_ != STD_C99 && ((d.opt & OPT_LOCAL) || d.local_opt)) {
        d.double_ = 2;
        d.float_ = 1;
    }
    // Read after the rule above, which may just have changed d.double_. Outside C99, local
    // optimisation therefore gives the "obzor-d" prefix whatever size was set before.
    return d.double_ == 2 ? "obzor-d" : "obzor--";
}

void add_source(Vector* v, const char* relative) {
    RuntimeSource* r = static_cast<RuntimeSource*>(checked_calloc(sizeof(RuntimeSource)));
    // The path is relative at this point; zor_runtimeSources later replaces it in the same record.
    r->path = cache_string(relative);
    vec_add(v, r);
}
}  // namespace

ZorLinkState& zor_link() { return g_link; }
void zor_linkReset() { g_link = ZorLinkState{}; }

void zor_offerStackRange(DriverState& d, const char* class_name, uint32_t lo, uint32_t hi) {
    // The comparison covers four characters, so BANK0 and BANK12 both pass, while classes with
    // other names are ignored.
    if (!class_name || std::strncmp(class_name, "BANK", 4) != 0 || !d.chip) return;
    MemClass* stack = zor_stackClass(d);
    // Common memory is kept out of the stack even when it is reported as part of a bank.
    if (zor_insideCommon(d.chip, lo, hi)) return;
    // The linker reports banked addresses, but the stack is laid out in linear ones. Each end is
    // converted separately, and a pair that comes out reversed is dropped.
    const uint64_t a = chip_bankedToLinear(d.chip, lo), b = chip_bankedToLinear(d.chip, hi);
    if (b >= a) add_class_range(stack, MC_RANGES, uint32_t(a), uint32_t(b), 0);
}

bool zor_chooseStackRange(DriverState& d, arglist* list) {
    MemClass* stack = zor_stackClass(d);
    // What is already marked used is taken out of the offered ranges first, so the choice is made
    // among what is really free.
    AddrRange* free_list = subtract_ranges(stack->mc_ranges, stack->mc_used);
    const AddrRange* best = nullptr;
    // Inclusive bounds make hi - lo one less than the size, which does not matter for comparing.
    // The strict comparison keeps the earlier of two equal ranges: of 0x2000-0x204F and
    // 0x20A0-0x20EF in that order, the first wins.
    for (const AddrRange* r = free_list; r; r = r->next)
        if (!best || r->hi - r->lo > best->hi - best->lo) best = r;
    if (!best) {
        // Nothing free for a stack: the startup code takes its form without
        // a stack range.
        free_range_list(free_list);
        g_link.has_stack_range = false;
        return false;
    }
    g_link.has_stack_range = true;
    // The bounds are copied out before the list is freed, because best points into it.
    g_link.stack_lo = best->lo;
    g_link.stack_hi = best->hi;
    free_range_list(free_list);
    // The class is cut down to the chosen range, so that it agrees with the option given to the
    // linker. The range 0x2000 to 0x204F becomes -ASTACK=02000h-0204Fh.
    free_range_list(stack->mc_ranges);
    stack->mc_ranges = nullptr;
    add_class_range(stack, MC_RANGES, g_link.stack_lo, g_link.stack_hi, 0);
    add_link_optionf(list, "-ASTACK=0%Xh-0%Xh", g_link.stack_lo, g_link.stack_hi);
    link_opt(list, "-pstack=STACK");
    return true;
}

const char* zor_absaddrOption(const char* name, uint64_t value) {
    // For motor_absaddr with the value 0x1F0 the result is -pmotor_text=1F0h. A bare _absaddr has
    // no psect name in front and gives null, and so does a name with a further underscore after
    // the suffix.
    const char* cut = name ? std::strrchr(name, '_') : nullptr;
    // The suffix is "_absaddr": the last "_" is the one before "absaddr".
    if (!cut || cut == name || std::strcmp(cut, "_absaddr") != 0) return nullptr;
    return cache_sprintf("-p%.*s_text=%lXh", int(cut - name), name, ul(value));
}

void zor_absolutePsectOptions(DriverState& d, arglist* list, Vector* symbols) {
    // The first call after a reset only records that the prelink is under way. There are no
    // reported ranges or symbols to work from until that link has run.
    if (!g_link.prelink_seen) {
        g_link.prelink_seen = true;
        return;
    }
    // All unused ranges are offered before one is chosen. The result of the choice is not tested,
    // since a program without a stack range can still be linked and the startup code learns of it
    // from has_stack_range.
    for_each_unused_range(note_unused);
    zor_chooseStackRange(d, list);
    for (uint32_t i = 0; symbols && i < vec_size(symbols); i++) {
        const auto* s = static_cast<const LinkSymbol*>(vec_elementAt(symbols, i));
        if (const char* o = zor_absaddrOption(s->name, s->value)) link_opt(list, o);
    }
}

void zor_linkerClassOptions(DriverState& d, arglist* list, bool interrupt) {
    add_class_options(find_memory_space(d.spaces, "config"), list);
    link_opt(list, "-DCONFIG=2");
    add_class_options(find_memory_space(d.spaces, "idloc"), list);
    link_opt(list, "-DIDLOC=2");
    // The two psects are placed only when the driver itself writes the configuration words.
    if (d.pragmaconfig == PRAGMACONFIG_DRIVER) {
        link_opt(list, "-pconfig=CONFIG");
        link_opt(list, "-pidloc=IDLOC");
    }
    if (has_eeprom(d)) {
        add_class_options(find_memory_space(d.spaces, "eedata"), list);
        if (d.runtime & RT_CLINK) link_opt(list, "-peeprom_data=EEDATA");
        link_opt(list, "-DEEDATA=2");
    }
    for (const char* o : {"-DCODE=2", "-DSTRCODE=2", "-DSTRING=2", "-DCONST=2", "-DENTRY=2"}) link_opt(list, o);
    // The class options above are given in every case, but the placements below apply only to a
    // link with RT_CLINK set and a chip selected.
    if (!(d.runtime & RT_CLINK) || !d.chip) return;
    if (d.checksum.text) add_link_optionf(list, "-pchecksum=0%lXh", ul(d.checksum.dest));
    if (d.serial_text) add_link_optionf(list, "-pserial=0%lXh", ul(d.serial_addr));
    reset_vector_options(d, list, interrupt);
    link_opt(list, "-ppowerup=CODE");
    // The 12-bit chains in reset_vector_options already list cinit, so it is placed in CODE only
    // for devices that are not baseline.
    if (!baseline(d)) link_opt(list, "-pcinit=CODE");
    link_opt(list, "-pfunctab=ENTRY");
    const ChipZor1x& z = d.chip->c_chip.zor1x;
    // every general-purpose bank has its bank class
    for (uint32_t i = 0; i < z.nrambanks; i++) DB_ASSERT(find_class(d.data_space, cache_sprintf("BANK%u", i)));
    if (arch_of(d) == ARCH_ZOR14 && osccal_word(d)) {
        // Rounds up to the last word of a 256-word block, whether or not romsize counts the
        // calibration word: 0x3FF and 0x400 both give 0x3FF.
        const uint64_t w = (z.romsize - 1) | 0xFF;
        add_link_optionf(list, "-posccal=0%lXh", ul(w));
        // The calibration word is withdrawn from the program ranges so that no code is placed on
        // it.
        zor_reserveProgramRange(d, uint32_t(w), uint32_t(w));
    }
    if (baseline(d)) link_opt(list, "-pstrings=-STRING");
    if (d.memseg_request) {
        add_link_optionf(list, "--MS=%s,%lX,%lX,%X", "program", 0ul, ul(z.romsize), z.pagesize);
        // The data segment spans all banks: four banks of 0x80 give a length of 0x200, divided
        // into pages of 0x80.
        add_link_optionf(list, "--MS=%s,%lX,%X,%X", "data", 0ul, z.banksize * z.banks, z.banksize);
    }
    link_opt(list, "-k");
}

// The fill value goes to burnix as "-F0<hex digits>h". A value written
// with a "0x" prefix loses the prefix, which burnix would otherwise read as
// the number 0 followed by rubbish.
void zor_hexFillOption(const DriverState& d, arglist* list, uint32_t flags) {
    if (!(flags & 0x20)) return;
    // With no fill requested by the user, the value has all bits of a program word set: twelve for
    // baseline devices and fourteen for the others.
    if (!d.fill_text) {
        arglist_add(list, baseline(d) ? "-F00FFFh" : "-F03FFFh");
        return;
    }
    if (strcasecmp(d.fill_text, "off") == 0) return;
    // Anything from the @ on is an address range and is not part of the value: 0x3FFF@0:0x7FF
    // yields -F03FFFh.
    const char* at = std::strchr(d.fill_text, '@');
    std::string value(d.fill_text, at ? size_t(at - d.fill_text) : std::strlen(d.fill_text));
    // The length test leaves a bare "0x" alone, since removing it would leave no digits.
    if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) value.erase(0, 2);
    arglist_addf(list, "-F0%sh", value.c_str());
}

void zor_hexFinishOptions(const DriverState& d, arglist* list) {
    if (!d.chip) return;
    // A fill of the user's own suppresses this one.
    if (!d.fill_text && (d.runtime & RT_DOWNLOAD)) {
        uint64_t end = d.chip->c_chip.zor1x.romsize - 1;
        // The end address is inclusive, and the fill must stop short of the calibration word. With
        // a romsize of 0x400 and such a word, the range is 0:0x3FE.
        if (osccal_word(d)) end--;
        arglist_addf(list, "-FILL=%s@0:0x%lX,data", baseline(d) ? "0x0FFF" : "0x3FFF", ul(end));
    }
    // A break address of zero means that none was set.
    if (zor_mem().idloc_break) arglist_addf(list, "-break=%X", zor_mem().idloc_break);
    if (zor_mem().config_break) arglist_addf(list, "-break=%X", zor_mem().config_break);
}

const char* zor_defaultFillValue(uint32_t arch) { return zor_isBaseline(arch) ? "0x0FFF" : "0x3FFF"; }

uint32_t zor_checksumAlgorithm(uint32_t arch) {
    if (zor_isBaseline(arch)) return 8;
    return arch == ARCH_ZOR14 ? 0x34 : 0;
}

void zor_debugFormatOptions(arglist* list, uint64_t format_bit) {
    if (format_bit == 0x4000) arglist_add(list, "--dwarf-addr-size=2");
    if (format_bit == 0x1000) arglist_add(list, "-k");
    arglist_addf(list, "--eeprom-spaces=%d", 3);
}

bool zor_writeConfigWord(FILE* out, const DriverState& d, uint64_t address, uint64_t value) {
    const ChipZor1x& z = d.chip->c_chip.zor1x;
    const char* psect = nullptr;
    uint64_t offset = 0;
    // A range whose bounds are both zero is taken as absent, otherwise address 0 would match it.
    if ((z.config.lo || z.config.hi) && address >= z.config.lo && address <= z.config.hi) {
        psect = "config";
        offset = address - z.config.lo;
    } else if ((z.idloc.lo || z.idloc.hi) && address >= z.idloc.lo && address <= z.idloc.hi) {
        psect = "idloc";
        offset = address - z.idloc.lo;
    }
    if (!psect) return false;
    // The org is relative to the start of the psect: with idloc.lo at 0x2000, address 0x2002 is
    // written at org 0x2.
    std::fprintf(out, "\tpsect\t%s\n\t\torg 0x%lX\n\t\tdw 0x%lX\n", psect, ul(offset), ul(value));
    return true;
}

const char* zor_linkLibraryName(DriverState& d, const char* name) { return cache_concat(family_prefix(d), name); }

const char* zor_libraryName(DriverState& d, const char* name) {
    // Called even for the two runtime libraries that do not use the prefix, because it may change
    // d.double_, which their names depend on. Local optimisation outside C99 without OPT_SPEED
    // gives zor-stdlib-d32-sz.
    const char* prefix = family_prefix(d);
    if (std::strcmp(name, "zor-stdlib") != 0 && std::strcmp(name, "zor-intlib") != 0) return cache_concat(prefix, name);
    // The two runtime libraries are named by their number sizes and
    // optimisation instead of the prefix.
    return cache_sprintf("%s%s%s", name, d.double_ == 2 ? "-d32" : "-d24", (d.opt & OPT_SPEED) ? "-sp" : "-sz");
}

int zor_reserveObjectRange(DriverState& d, const char* class_name, uint64_t start, uint64_t length) {
    MemClass* c = class_name ? find_class_any(d.spaces, class_name) : nullptr;
    // Returns 0 for an unknown class and for program memory, which leaves the range unreserved
    // here.
    if (!c || c->mc_space == d.code_space) return 0;
    // The range is marked used for the whole space, not just for the named class: start 0x20 and
    // length 0x10 mark 0x20 to 0x2F. A zero length is accepted but marks nothing, as its end would
    // fall before its start.
    if (length) add_space_range(c->mc_space, MC_USED, uint32_t(start), uint32_t(start + length - 1), 0);
    return 1;
}

void zor_prepareMemorySummary(DriverState& d) {
    const uint32_t banks = d.chip ? d.chip->c_chip.zor1x.banks : 0;
    // The classes are taken out of the data space altogether, so code that runs later can no
    // longer look them up. Banks without such a class are passed over, and without a chip there
    // are none to visit.
    for (uint32_t i = 0; i < banks; i++)
        if (MemClass* c = find_class(d.data_space, cache_sprintf("SFR%u", i))) remove_class(d.data_space, c);
    if (MemClass* c = find_class(d.data_space, "BIGRAM")) remove_class(d.data_space, c);
    MemorySpace* stack = find_memory_space(d.spaces, "stack");
    // Without a reentrant stack the stack space is summarised as data.
    if (stack && !reentrant(d)) stack->ms_flags |= 1;
}

bool zor_builtinApplies(const DriverState& d, char kind, uint64_t attributes) {
    if (kind != 'E') return true;
    return (attributes != 0) == has_eeprom(d);
}

void zor_readMetadataFlags(DriverState& d) {
    Metadata* md = d.metadata;
    if (!md) return;
    // A missing or zero attribute leaves RT_RESETBITS as the options set it. The stackcall
    // attribute below differs: when present, it overrides the option in both directions.
    if (md_hasGenAttr(md, "any_resetbits___") && md_getGenAttr(md, "any_resetbits___")) {
        d.runtime |= RT_RESETBITS;
        zor_takeResetbitsByte(d);
    }
    if (md_hasGenAttr(md, "any_stackcall___")) {
        if (md_getGenAttr(md, "any_stackcall___"))
            d.runtime |= RT_STACKCALL;
        else
            d.runtime &= ~RT_STACKCALL;
    }
    // These two flags select the sources of phase 1, so the metadata must be read before
    // zor_runtimeSourceNames is called for that phase.
    g_link.eeprom_read = md_getGenAttr(md, "any_eeprom_read___") != 0;
    g_link.eeprom_write = md_getGenAttr(md, "any_eeprom_write___") != 0;
}

Vector* zor_runtimeSourceNames(const DriverState& d, int phase) {
    Vector* v = vec_new();
    // Phase 1 depends on what the generated code was found to use, phase 0 only on the device and
    // the options. Another phase trips the assertion or gets an empty list.
    if (phase == 1) {
        if (g_link.eeprom_read) add_source(v, "zor/__eeread.c");
        if (g_link.eeprom_write) add_source(v, "zor/__eewrite.c");
        return v;
    }
    DB_ASSERT(phase == 0);
    if (phase != 0) return v;
    if (has_eeprom(d)) add_source(v, "zor/__eeprom.c");
    if (enhanced(d) && d.debugger == DEBUGGER_FULVOR && !(d.runtime & RT_FLP)) {
        add_source(v, "zor/fulvor/__dc16.c");
        add_source(v, "zor/fulvor/__spi16.c");
    }
    if (d.profiling_sources) {
        add_source(v, "zor/profile/__flp_zor14e_send_entry.as");
        add_source(v, "zor/profile/__flp_zor14e_send_exit.as");
    }
    if (enhanced(d)) add_source(v, "zor/compiler_support.c");
    return v;
}

Vector* zor_runtimeSources(DriverState& d, int phase) {
    Vector* v = zor_runtimeSourceNames(d, phase);
    for (uint32_t i = 0; i < vec_size(v); i++) {
        RuntimeSource* r = static_cast<RuntimeSource*>(vec_elementAt(v, i));
        // The record is updated in place. If no full path can be made, the relative one stays.
        if (const char* full = reg_mkpath(REG_SRC, r->path)) r->path = full;
    }
    return v;
}
