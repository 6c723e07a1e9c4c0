// 18-family link options: class definitions of the configuration, ID and
// EEPROM spaces, the runtime's psect placements (reset vector and interrupt
// code, RAM top, constants, banked data, parameters), the data stack's range
// taken from what the prelink left unused, and absolute psects.
#include "zor18_link.h"

#include <cstring>
#include <deque>

#include "alert.h"
#include "chipinfo.h"
#include "config.h"
#include "drvstate.h"
#include "memclass.h"
#include "qvt/pro/chip.h"
#include "reports.h"
#include "strcache.h"
#include "util.h"
#include "zor18_memory.h"
#include "zor18_startup.h"

namespace {
// Turns the driver state and the symbols of the previous link into linker options appended to an
// argument list. The class options cover the configuration, ID and EEPROM spaces and, with the
// clink runtime, the placements of code, constants and data; the final link runs the same path and
// adds script sections and parameters. The absolute-psect step passes over its first call and
// afterwards picks the stack range. What must survive between calls sits in one static state,
// which the reset function clears.
constexpr uint64_t kRuntimeClink = 0x800;
constexpr uint64_t kErrataResetram = 0x2000;
constexpr uint64_t kPragmaconfigDriver = 0x1;
constexpr uint64_t kCcTovan = 0x2, kCcTovane = 0x4;

struct LinkState {
    bool first_link_done = false;  // absolute_psect_options has seen a link
    bool final_link = false;       // final_link_options ran
    bool stack_chosen = false;     // the data stack's range is known
    // Both bounds are inclusive and mean something only while stack_chosen is true.
    uint32_t stack_first = 0, stack_last = 0;
    MemorySpace* feeding = nullptr;                             // the stack space while unused ranges are walked
    std::vector<std::pair<std::string, std::string>> sections;  // script section -> region
    // Every symbol of the symbol table the run read last, as records the
    // placement rules walk (previous_link); they live as long as the run.
    std::deque<LinkSymbol> previousRecords;
    Vector* previousSymbols = nullptr;  // LinkSymbol*, the records in table order
};
LinkState st;

bool compat(const DriverState& d) { return (d.ccmode & (kCcTovan | kCcTovane)) != 0; }

const char* name_of(Vector* v, uint32_t i, uint64_t* value) {
    const LinkSymbol* s = static_cast<const LinkSymbol*>(vec_elementAt(v, i));
    *value = s->value;
    return s->name;
}

// Null when either the space or the class is absent, since pruning may have removed both.
MemClass* space_class(const DriverState& d, const char* space, const char* cls) {
    MemorySpace* s = find_memory_space(d.spaces, space);
    return s ? find_class(s, cls) : nullptr;
}

bool has_free(const MemClass* k) { return k && class_free_size(k) > 0; }

// The class definitions of one space and, when asked for, its psect placement.
void space_options(const DriverState& d, const char* space, const char* placement, bool place, arglist* list) {
    MemorySpace* s = find_memory_space(d.spaces, space);
    if (!s) return;
    add_class_options(s, list);
    if (place) add_link_option(list, placement);
}

// Where the reset vector, the interrupt code and the power-up code go, by
// which interrupt levels the startup code has.
void reset_vector_options(arglist* list) {
    // Bit 0 of the level number gives intcodelo its own address at r + 24, bit 1 gives intcode its
    // own at r + 8; a psect without an address follows the one before it in the list. With r =
    // 0x800, level 3 yields reset_vec=0800h, intcode=0808h and intcodelo=0818h. The literal 0 in
    // the format makes values such as A00h start with a digit.
    const unsigned long r = zor18_resetVector();
    switch (startup_interrupt_levels()) {
    case 0:
        add_link_optionf(list, "-preset_vec=0%lXh,intcode,intcodelo,powerup,init", r);
        break;
    case 1:
        add_link_optionf(list, "-preset_vec=0%lXh,intcode,intcodelo=0%lxh,powerup,init", r, r + 24);
        break;
    case 2:
        add_link_optionf(list, "-preset_vec=0%lXh,intcode=0%lXh,intcodelo,powerup,init", r, r + 8);
        break;
    case 3:
        add_link_optionf(list, "-preset_vec=0%lXh,intcode=0%lXh,intcodelo=0%lxh,powerup,init", r, r + 8, r + 24);
        break;
    default:
        add_link_optionf(list, "-preset_vec=0%lXh", r);
        add_link_option(list, "-ppowerup=CODE,init");
        break;
    }
}

void constant_options(const DriverState& d, arglist* list) {
    if (has_free(space_class(d, "code", "SMALLCONST"))) add_link_option(list, "-psmallconst=SMALLCONST");
    if (has_free(space_class(d, "code", "MEDIUMCONST"))) add_link_option(list, "-pmediumconst=MEDIUMCONST");
    add_link_option(list, "-pconst=CONST");
    // data_options places the far psects in FARRAM whether or not the device has external memory,
    // so the class name must be defined here when the space lacks it.
    if (!space_class(d, "code", "FARRAM")) add_link_option(list, "-AFARRAM=00h-00h");
    if (d.chip && chip_isJChip(d.chip)) {
        const ChipDevice& c = d.chip->c_chip;
        // Starts the buffer two erase blocks below romtop + 9. With romtop 0x1FFF7 and an erase
        // size of 0x400, the address is 0x20000 - 0x800 = 0x1F800.
        add_link_optionf(list, "-pjflash_buffer=0%Xh", unsigned(c.romtop - 2 * c.flash_erase + 9));
    }
}

void data_options(const DriverState& d, const PreviousLink& link, arglist* list) {
    add_link_option(list, "-prdata=COMRAM,nvrram=COMRAM,nvbit=COMRAM,rbss=COMRAM,rbit=COMRAM");
    add_link_option(list, "-pfarbss=FARRAM,fardata=FARRAM,nvFARRAM=FARRAM");
    add_link_option(list, "-pintsave_regs=BIGRAM,bigbss=BIGRAM,bigdata=BIGRAM");
    if (link.has("__Odata") && d.chip) {
        // The data psect goes to the bank its address had in the previous link: 0x350 / 256
        // selects BANK3. A bank number that does not fit in the device's bank-select bits adds no
        // option.
        const uint64_t bank = link.value("__Odata") / 256;
        const uint32_t bsr = d.chip->c_chip.bsrbits;
        if (bsr < 32 && bank < (uint64_t(1) << bsr)) add_link_optionf(list, "-pdata=BANK%u", unsigned(bank));
    }
    add_link_option(list, "-pbss=RAM");
    add_link_option(list, "-pidata=CODE,irdata=CODE,ibigdata=CODE,ifardata=CODE");
    if (d.checksum.text) add_link_optionf(list, "-pchecksum=0%lXh", (unsigned long)d.checksum.dest);
    if (d.serial_text) add_link_optionf(list, "-pserial=0%lXh", (unsigned long)d.serial_addr);
}

// A former dialect's absolute sections, named by tovanabssec_<psect> symbols.
void absolute_section_options(const PreviousLink& link, arglist* list) {
    static constexpr char kPrefix[] = "tovanabssec_";
    for (uint32_t i = 0; link.symbols && i < vec_size(link.symbols); i++) {
        uint64_t value = 0;
        const char* name = name_of(link.symbols, i, &value);
        if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) continue;
        const char* psect = name + sizeof kPrefix - 1;
        // A symbol with nothing after the prefix, or one whose psect has no bound symbols in the
        // previous link, is passed over.
        if (*psect && link_psect_present(link, psect))
            add_link_optionf(list, "-p%s=0%lXh", psect, (unsigned long)value);
    }
}

void clink_options(const DriverState& d, const PreviousLink& link, arglist* list) {
    reset_vector_options(list);
    if (MemClass* bigram = space_class(d, "data", "BIGRAM"); bigram && class_free_size(bigram)) {
        // Rounds the top of free BIGRAM up to a multiple of 256. A top of 0xF3A gives 0x1000;
        // subtracting 1 first keeps an exact 0x1000 from moving on to 0x1100.
        const int64_t top = class_free_top(bigram);
        add_link_optionf(list, "-pramtop=0%lXh", (unsigned long)(((top - 1) | 255) + 1));
    }
    constant_options(d, list);
    data_options(d, link, list);
    // clink_options runs for the prelink too, so the flag set by zor18_final_link_options is what
    // limits these placements to the final link.
    if (st.final_link && compat(d)) absolute_section_options(link, list);
}

void feed_stack(const char* class_name, uint32_t lo, uint32_t hi, int32_t) {
    // Accepts only ranges of classes whose names begin with BANK. The other data classes cover the
    // same addresses, so taking them as well would enter the memory more than once.
    if (!st.feeding || !class_name || std::strncmp(class_name, "BANK", 4) != 0 || lo > hi) return;
    MemClass* stack = add_class(st.feeding, cache_string("STACK"), MEM_UNIT_BYTE, 0, 0, 0);
    add_class_range(stack, MC_RANGES, lo, hi, 0);
}

// What the prelink left unused in the banks becomes the class STACK; its
// largest free range is the data stack's.
void choose_stack_range(const DriverState& d, arglist* list) {
    MemorySpace* stack_space = find_memory_space(d.spaces, "stack");
    if (!stack_space) return;
    // The callback has no parameter for its target, so the space is passed through the shared
    // state and cleared once the walk ends; outside the walk feed_stack ignores every call.
    st.feeding = stack_space;
    for_each_unused_range(feed_stack);
    st.feeding = nullptr;
    uint32_t first = 0, last = 0;
    if (!zor18_choose_stack_range(stack_space, &first, &last)) return;
    st.stack_chosen = true;
    st.stack_first = first;
    st.stack_last = last;
    // Redefines STACK as just the chosen range, so the psect placed next cannot land in another
    // free piece of the banks.
    add_link_optionf(list, "-ASTACK=0%Xh-0%Xh", first, last);
    add_link_option(list, "-pstack=STACK");
}

// Psects the program placed at an address: <name>_absaddr places <name>_text,
// <name>_absconstaddr places <name>_const.
void absaddr_options(const PreviousLink& link, arglist* list) {
    for (uint32_t i = 0; link.symbols && i < vec_size(link.symbols); i++) {
        uint64_t value = 0;
        const char* name = name_of(link.symbols, i, &value);
        // Splits at the last underscore, so names may contain others. The symbol _my_buf_absaddr
        // with value 0x1000 gives -p_my_buf_text=1000h. A symbol whose only underscore is its
        // first character has no name part and is skipped.
        const char* cut = std::strrchr(name, '_');
        if (!cut || cut == name) continue;
        const char* kind = std::strcmp(cut, "_absaddr") == 0        ? "_text"
                           : std::strcmp(cut, "_absconstaddr") == 0 ? "_const"
                                                                    : nullptr;
        if (!kind) continue;
        const std::string psect = std::string(name, size_t(cut - name)) + kind;
        add_link_optionf(list, "-p%s=%lXh", psect.c_str(), (unsigned long)value);
    }
}
}  // namespace

PreviousLink previous_link() {
    if (!st.previousSymbols) st.previousSymbols = vec_new();
    // The vector holds pointers into the deque, so both are emptied together, and a new call
    // invalidates the symbols of a PreviousLink returned earlier. A deque is needed because
    // push_back leaves its existing elements where they are; a growing std::vector would move
    // them.
    st.previousRecords.clear();
    vec_removeAll(st.previousSymbols);
    symt_set_filter(nullptr);
    symt_iterate(0);
    while (const char* name = symt_iterate(1)) {
        st.previousRecords.push_back(LinkSymbol{name, symt_value(name)});
        vec_add(st.previousSymbols, &st.previousRecords.back());
    }
    return PreviousLink{symt_has_symbol, symt_value, st.previousSymbols};
}

uint64_t link_psect_size(const PreviousLink& link, const char* psect) {
    const std::string p = psect;
    // The size is __H minus __L, with a missing __L read as 0. Bounds of 0x60 and 0x72 give 0x12,
    // and a high bound not above the low one gives 0 instead of wrapping.
    if (!link.has(("__H" + p).c_str())) return 0;
    const uint64_t high = link.value(("__H" + p).c_str());
    const uint64_t low = link.has(("__L" + p).c_str()) ? link.value(("__L" + p).c_str()) : 0;
    return high > low ? high - low : 0;
}

bool link_psect_present(const PreviousLink& link, const char* psect) {
    const std::string p = psect;
    for (const char* bound : {"__L", "__H", "__B"})
        if (link.has((bound + p).c_str())) return true;
    return false;
}

void zor18_linker_class_options(const DriverState& d, const PreviousLink& link, arglist* list) {
    // The class definitions are added for every space that exists; these two flags decide only
    // whether the psects are placed as well.
    const bool driver_words = (d.pragmaconfig & kPragmaconfigDriver) != 0;
    const bool clink = (d.runtime & kRuntimeClink) != 0;
    space_options(d, "config", "-pconfig=CONFIG", driver_words, list);
    space_options(d, "idloc", "-pidloc=IDLOC", driver_words, list);
    space_options(d, "eedata", "-peeprom_data=EEDATA", clink, list);
    if (clink) clink_options(d, link, list);
}

void zor18_final_link_options(const DriverState& d, const PreviousLink& link, arglist* list) {
    // Must be set before the class options are built, because clink_options tests it.
    st.final_link = true;
    zor18_linker_class_options(d, link, list);
    if (!(d.runtime & kRuntimeClink)) return;
    // The warning needs both psects to be non-empty in the previous link.
    if ((d.errata & kErrataResetram) && link_psect_size(link, "nvram") && link_psect_size(link, "nvbit"))
        alert_raise(1232 /* "persistent data may be corrupted during asynchronous reset (see errata)" */);
    for (const auto& [section, region] : st.sections)
        if (link_psect_present(link, section.c_str()))
            add_link_optionf(list, "-p%s=%s", section.c_str(), region.c_str());
    // A non-zero symbol value puts the parameters in COMRAM. Otherwise the bank number forms both
    // the psect and the class name, so bank 2 gives -pparam2=BANK2.
    if (link.value("___rparam_used")) {
        add_link_option(list, "-prparam=COMRAM");
    } else {
        const unsigned long bank = (unsigned long)link.value("___param_bank");
        add_link_optionf(list, "-pparam%lu=BANK%lu", bank, bank);
    }
}

void zor18_absolute_psect_options(const DriverState& d, const PreviousLink& link, arglist* list) {
    if (!st.first_link_done) {
        st.first_link_done = true;
        return;
    }
    choose_stack_range(d, list);
    absaddr_options(link, list);
}

bool zor18_stack_range(uint32_t* first, uint32_t* last) {
    // The outputs are left untouched on false, so callers must test the result before reading
    // them.
    if (!st.stack_chosen) return false;
    *first = st.stack_first;
    *last = st.stack_last;
    return true;
}

bool zor18_final_link() { return st.final_link; }

void zor18_add_script_section(const char* section, const char* region) {
    for (const auto& e : st.sections)
        if (e.first == section) return;
    // The first region entered for a section stays; a later entry for the same section is ignored.
    st.sections.emplace_back(section, region);
}

const std::vector<std::pair<std::string, std::string>>& zor18_script_sections() { return st.sections; }

void zor18_link_reset() {
    // The vector is held by a plain pointer and has to be destroyed before the assignment
    // overwrites it. A PreviousLink obtained earlier must not be walked after this.
    vec_destroy(st.previousSymbols);
    st = LinkState{};
}
