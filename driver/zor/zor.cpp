// The 10/12/14/16-family module of zorc: the family hooks the shared driver
// calls, over the memory model (zor_memory), the pass options (zor_passes),
// the startup module (zor_startup) and the link-side options (zor_link).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "alert.h"
#include "alloc.h"
#include "chipinfo.h"
#include "compiler_info.h"
#include "config.h"
#include "drvstate.h"
#include "family.h"
#include "family_defaults.h"
#include "main.h"
#include "memclass.h"
#include "metadata.h"
#include "obopt.h"
#include "qvdebug.h"
#include "qvt/pro/chip.h"
#include "reports.h"
#include "strcache.h"
#include "util.h"
#include "vector.h"
#include "zor_link.h"
#include "zor_memory.h"
#include "zor_passes.h"
#include "zor_startup.h"

namespace {
// STD_C99, the STACK_ values and OSCHOW_CALWORD are compared for equality, while the OPT_ and RT_
// constants are bit masks tested with &. Several of them are defined again in the unnamed
// namespace of zor_link.cpp, so a changed value must be changed in both places.
constexpr uint64_t STD_C99 = 2;
constexpr uint64_t OPT_LOCAL = 0x200000;
constexpr uint64_t RT_RAMTEST = 0x800000;
constexpr uint64_t RT_FLP = 0x100, RT_OSCCAL = 0x10000, RT_STACKCALL = 0x100000, RT_OSCVAL = 0x200000;
constexpr uint64_t RT_CLIB = 0x4, RT_C90LIB = 0x400, RT_RESETBITS = 0x20000;
constexpr uint64_t STACK_COMPILED = 1, STACK_HYBRID = 2, STACK_SOFTWARE = 4;
constexpr uint32_t OSCHOW_CALWORD = 2;

// Gathers what the macro, code generator and assembler option writers need to know of the device
// into one value, so that they need not read the chip record themselves. With no chip selected the
// facts come back just as ZorDeviceFacts initialises them.
ZorDeviceFacts device_facts(const DriverState& d) {
    ZorDeviceFacts f;
    const ChipInfo* chip = d.chip;
    if (!chip) return f;
    const ChipDevice& c = chip->c_chip;
    const ChipZor1x& z = c.zor1x;
    f.name = chip->c_name;
    f.alias = chip->c_alias;
    f.arch = zor_arch(chip);
    f.has_osccal = z.osccal != 0;
    f.flashtype = z.flashtype;
    // Only the first common range is used. Its bounds are inclusive, hence the + 1: a range 0x70
    // to 0x7F gives a size of 0x10. Without such a range the common fields keep their initial
    // values.
    if (z.commons && vec_size(z.commons)) {
        const ChipRange* r = static_cast<const ChipRange*>(vec_elementAt(z.commons, 0));
        f.has_common = true;
        f.common_lo = r->lo;
        f.common_size = r->hi - r->lo + 1;
    }
    f.banks = z.banks;
    f.gprbanks = z.nrambanks;
    f.eepromint = z.eepromint;
    f.databank = z.databank;
    f.romsize = z.romsize;
    f.eeprom_size = chip_eepromSize(chip);
    f.flash_erase = c.flash_erase;
    f.flash_write = c.flash_write;
    // This address comes from the memory model, not from the chip record, so the facts hold
    // whatever the model had at the time of the call.
    f.resetbits_addr = zor_mem().resetbits_addr;
    return f;
}

// The stack models other than the compiled one need the enhanced devices.
void check_stack_model(DriverState& d) {
    // An enhanced device keeps any model. On the others a software stack falls back with a
    // warning, and a hybrid one falls back silently.
    if (zor_isEnhanced(zor_arch(d.chip)) || d.stack == STACK_COMPILED) return;
    if (d.stack == STACK_SOFTWARE)
        alert_raise(1463 /* "reentrant data stack model not supported on this device; using compiled stack for data" */);
    d.stack = STACK_COMPILED;
    // The option table is brought in line with d.stack, so that code reading the option sees the
    // model really in force.
    option_set_value(option_find_by_id(option_table(), OPT_STACK), STACK_COMPILED);
}

// Run-time sub-options the device cannot honour are switched off with a warning.
void check_runtime_suboptions(DriverState& d) {
    // The stack model is read here as it was requested, since family_setup calls check_stack_model
    // only afterwards.
    const bool reentrant = d.reentrant || d.stack == STACK_HYBRID || d.stack == STACK_SOFTWARE;
    // The device test comes before the reentrancy test below: once the bit is cleared here, the
    // second profiling warning cannot follow the first.
    if ((d.runtime & RT_FLP) && !zor_isEnhanced(zor_arch(d.chip))) {
        d.runtime &= ~RT_FLP;
        alert_raiseOnce(1460 /* "function-level profiling is not available for the selected chip" */);
    }
    // This is a warning only: RT_FLP stays set, and profiling goes on for whatever is not
    // reentrant.
    if ((d.runtime & RT_FLP) && reentrant)
        alert_typedf("W", "Function-level profiling not supported in reentrant functions");
    if (d.chip->c_chip.zor1x.oschow == OSCHOW_CALWORD) {
        // Each of the two bits is cleared and reported on its own, so a user who gave both
        // sub-options gets two warnings, and one who gave neither gets none.
        for (auto [bit, name] : {std::pair{RT_OSCVAL, "oscval"}, std::pair{RT_OSCCAL, "osccal"}}) {
            if (!(d.runtime & bit)) continue;
            d.runtime &= ~bit;
            alert_raise(1491 /* "runtime sub-option \"%s\" is not available for this device" */, name);
        }
    }
    if ((d.runtime & RT_STACKCALL) && reentrant) {
        alert_raise(1462 /* "stack management option conflicts with data stack model and will be ignored" */);
        d.runtime &= ~RT_STACKCALL;
    }
}

// The --debugger value and the macro the preprocessor is given for it.
constexpr struct {
    uint64_t value;
    const char* macro;
} kDebuggerMacros[] = {{4, "__RAVIK_INDEL2__"}, {8, "__RAVIK_INDEL3__"}, {16, "__RAVIK_PROMLA2__"},
                       {32, "__RAVIK_PROMLA3__"}, {64, "__RAVIK_FULVOR__"}};

// A debugger or programmer is told to the preprocessor of every source.
void debugger_macros(DriverState& d) {
    for (const auto& m : kDebuggerMacros) {
        if (d.debugger != m.value) continue;
        // The macro is recorded twice, as an option for the preprocessor and in the compiler
        // information, and both records must carry the same name and value.
        vec_add(d.pp_options, cache_sprintf("-D%s=1", m.macro));
        compiler_info_addMacro(m.macro, "1");
    }
}

// RAM is summarised; EEDATA sits at the EEPROM's start.
void summarise_classes(DriverState& d) {
    // Either class may be missing, in which case its step is skipped. The chip is read without a
    // test, so this must run only once a chip is selected.
    if (MemClass* ram = find_class(d.data_space, "RAM")) ram->mc_hidden = 0;
    if (MemClass* ee = find_class_any(d.spaces, "EEDATA")) ee->mc_load = d.chip->c_chip.eeprom.lo;
}

// The previous link's symbols, from the symbol table read after it.
Vector* previous_link_symbols() {
    Vector* v = vec_new();
    // The filter is cleared and the iteration restarted with 0 before stepping with 1, so that the
    // walk covers the whole table whatever an earlier user of it had set.
    symt_set_filter(nullptr);
    symt_iterate(0);
    while (const char* name = symt_iterate(1)) {
        LinkSymbol* s = static_cast<LinkSymbol*>(checked_calloc(sizeof(LinkSymbol)));
        *s = LinkSymbol{name, symt_value(name)};
        vec_add(v, s);
    }
    return v;
}

// Releases the records and the vector made by previous_link_symbols. The names inside the records
// are not freed here.
void free_symbols(Vector* v) {
    for (uint32_t i = 0; i < vec_size(v); i++) std::free(vec_elementAt(v, i));
    vec_destroy(v);
}

// Passes when the device is enhanced or OPT_LOCAL is clear. Otherwise both forms of the setting,
// d.local_opt and the bit in d.opt, are cleared before the alert is raised.
void check_local_optimisation(DriverState& d) {
    if (zor_isEnhanced(zor_arch(d.chip)) || !(d.opt & OPT_LOCAL)) return;
    d.local_opt = 0;
    d.opt &= ~OPT_LOCAL;
    alert_fatal(1515 /* "enabling localized optimizations for this device is not permitted" */);
}
}  // namespace

// ---- option time ------------------------------------------------------------

void set_option_defaults() {
    option_desc* t = option_table();
    // The cast through int64_t sign-extends the number, so the upper 32 bits are all ones and the
    // lower are 0xFF09FA1F. Of the RT_ masks above, that value has RT_CLIB and RT_OSCCAL set and
    // the others clear.
    option_set_value(option_find_by_id(t, OPT_RUNTIME), uint64_t(int64_t(-16123361)));
    option_set_value(option_find_by_id(t, OPT_SUMMARY), 2);
    family_common_defaults();
}

void extend_help(option_desc*) {}

MemorySpace* add_memory_spaces() {
    // the program memory of these families is addressed in words
    if (drv().code_space) drv().code_space->ms_unit = MEM_UNIT_WORD;
    return family_add_space(&drv().spaces, "eedata", 3, "EEPROM space");
}

void chip_value_hook(ChipInfo*, int, uint64_t) {}
void chip_range_hook(ChipInfo*, int index, uint32_t first, uint32_t last) { zor_keepDebuggerRange(index, first, last); }

// Both resets come before the classes are built, so that a second device selection inherits
// nothing from the first. The link reset also clears prelink_seen, which makes the next
// absolute_psect_options call count as the prelink again.
void classes_from_chip() {
    zor_memoryReset();
    zor_linkReset();
    zor_classesFromChip(drv());
}

// The classes already exist (the --chip handler built them).
void build_memory_model() {}

// Falls back to the C90 libraries when the C library is wanted under C99 on a device that is not
// enhanced. Setting RT_C90LIB makes a second call return early, so the warning is not repeated.
void check_c99_libraries() {
    DriverState& d = drv();
    if (!d.chip || !(d.runtime & RT_CLIB) || (d.runtime & RT_C90LIB) || d.std_ != STD_C99) return;
    if (zor_isEnhanced(zor_arch(d.chip))) return;
    d.runtime |= RT_C90LIB;
    alert_raise(2049 /* "C99 compliant libraries are currently not available for baseline or mid-range devices, or for enhanced mid-range devices using a reentrant stack; using C90 libraries" */);
}

uint32_t checksum_algorithm() { return zor_checksumAlgorithm(zor_arch(drv().chip)); }

void add_memory_range(option_desc* row, uint32_t first, uint32_t last) {
    // Without a chip there are no classes to extend, so the range is dropped.
    if (!drv().chip) return;
    if (row->id == OPT_RAM) zor_addRamRange(drv(), first, last);
    if (row->id == OPT_ROM) zor_addRomRange(drv(), first, last);
}

void remove_memory_range(option_desc* row, uint32_t first, uint32_t last) {
    DriverState& d = drv();
    if (!d.chip) return;
    if (row->id == OPT_RAM) {
        zor_removeRamRange(d, first, last);
    } else if (row->id == OPT_ROM) {
        // Only a range the user takes out of ROM sets this flag, which write_startup later passes
        // on to the startup code. The serial number and the checksum reserve their words below
        // without setting it.
        zor_mem().range_removed = true;
        zor_reserveProgramRange(d, first, last);
    } else if (row->id == OPT_SERIAL || row->id == OPT_CHECKSUM) {
        zor_reserveProgramRange(d, first, last);
    }
}

void codeoffset_option(option_desc* row, uint64_t offset) {
    if (row->id == OPT_CODEOFFSET && drv().chip) zor_codeoffset(drv(), offset);
}

const char* default_fill_value() { return zor_defaultFillValue(zor_arch(drv().chip)); }

// ---- device listing -----------------------------------------------------------

void print_chip_list_header() { std::printf(";name:romsize:numbanks\n"); }
// A nonzero result leaves the chip out of the listing. The prefix test is case-sensitive and looks
// at the first four characters only.
int skip_chip(ChipInfo* chip) { return std::strncmp(chip->c_name, "TESK", 4) == 0 || !chip_is1x(chip); }
int print_chip_entry(void*, ChipInfo* chip) {
    // Both numbers are printed in hexadecimal without a prefix: a romsize of 8192 with 4 banks is
    // listed as 2000:4.
    std::printf("%s:%lX:%X\n", chip->c_name, static_cast<unsigned long>(chip->c_chip.zor1x.romsize),
                unsigned(chip->c_chip.zor1x.banks));
    return 0;
}
void end_chip_list() {}
void irq_table_html(ChipInfo*) {}

// ---- run time -----------------------------------------------------------------

void family_setup() {
    // The steps depend on their order. Those up to the chip test work without a device, and
    // everything after it may read d.chip freely. The option checks come before the steps that
    // take memory, and the saved copy of d.opt comes last.
    DriverState& d = drv();
    debugger_macros(d);
    // Zero is replaced by 1, which has no row in kDebuggerMacros and so stands for no macro.
    if (d.debugger == 0) d.debugger = 1;
    zor_local_number_sizes(d);
    // The sub-option is reported as ignored, but its bit stays in d.runtime.
    if (d.runtime & RT_RAMTEST) alert_raise(1420 /* "ignoring suboption \"%s\"" */, "ramtest");
    if (!d.chip) return;
    if (zor_isEnhanced(zor_arch(d.chip)) && d.std_ == STD_C99) d.longlong64 = 1;
    check_runtime_suboptions(d);
    check_local_optimisation(d);
    // The returned class is not needed here. The stack range functions of zor_link.cpp ask for it
    // again when they offer and choose ranges.
    zor_stackClass(d);
    check_stack_model(d);
    zor_carveCommon(d);
    zor_reserveDebuggerMemory(d);
    zor_baselineStringPages(d);
    zor_configAndIdloc(d);
    // This covers the case where the option asks for the byte. When only the generated code turns
    // out to need it, zor_readMetadataFlags takes it later.
    if (d.runtime & RT_RESETBITS) zor_takeResetbitsByte(d);
    summarise_classes(d);
    zor_sfrClasses(d);
    // Taken after check_local_optimisation so that the copy has any forbidden bit removed.
    // assembler_options uses this copy and not d.opt as it stands by then.
    zor_link().saved_opt = d.opt;
}

void prepare_source(const char*) {}
const char* first_stage_suffix() { return "parq"; }
int accepts_linker_script() { return 0; }
namespace {
// The family's macros follow the source, whichever preprocessor runs: the C
// set for a C source, the assembler set (sizes included) for an assembly
// source or a linker script.
void define_source_macros(const char* source, arglist* list) {
    // A null source counts as a C source. The .lkr ending is matched without regard to case.
    const bool asm_kind = source && (is_asm_name(source) || cache_endsWithNoCase(source, ".lkr"));
    zor_define_family_macros(drv(), device_facts(drv()), asm_kind ? ZOR_MACROS_ASM : ZOR_MACROS_C, list);
}
}  // namespace
void define_c_macros(const char* source, arglist* list) { define_source_macros(source, list); }
void define_asm_macros(const char* source, arglist* list) { define_source_macros(source, list); }
int builtin_applies(const BuiltinQualifier*) { return 1; }
void clang_options(arglist* list) { zor_clang_options(list); }
void parser_options(arglist* list) { zor_parser_options(list); }
void codegen_options(arglist* list) {
    DriverState& d = drv();
    zor_codegen_options(d, device_facts(d), list);
}
void assembler_options(arglist* list, int a, int b) {
    DriverState& d = drv();
    const MemClass* code = d.code_space ? find_class(d.code_space, "CODE") : nullptr;
    // The text stays null when there is no code space or no CODE class, and is handed on as null.
    const char* prog = code ? class_range_text(code, "--", "prog") : nullptr;
    zor_assembler_options(d, device_facts(d), zor_link().saved_opt, a, b, prog, list);
}
Vector* runtime_sources(int phase) { return zor_runtimeSources(drv(), phase); }
Vector* leading_libraries() { return nullptr; }
Vector* trailing_libraries() { return nullptr; }
const char* library_name(const char* base) { return zor_libraryName(drv(), base); }
void read_metadata_flags() { zor_readMetadataFlags(drv()); }
int reserve_object_range(const ObjectRange* r) {
    return r ? zor_reserveObjectRange(drv(), r->class_name, r->start, r->size) : 0;
}
Vector* extra_link_objects() { return vec_new(); }
const char* link_library_name(const char* base) { return zor_linkLibraryName(drv(), base); }
Vector* trailing_link_libraries() { return nullptr; }
void absolute_psect_options(arglist* list) {
    // Before the prelink there is no earlier link whose symbols could be read, so null is passed.
    // That first call sets prelink_seen, and later calls take the path below.
    if (!zor_link().prelink_seen) {
        zor_absolutePsectOptions(drv(), list, nullptr);
        return;
    }
    Vector* symbols = previous_link_symbols();
    zor_absolutePsectOptions(drv(), list, symbols);
    // The symbols can go as soon as the call returns, since the options built from them are
    // separate strings.
    free_symbols(symbols);
}
// A nonzero size of the intentry psect in the symbol table tells that the program has interrupt
// code, which decides where the vector options place it.
void linker_class_options(arglist* list) { zor_linkerClassOptions(drv(), list, symt_psect_size("intentry") != 0); }
void final_link_options(arglist* list) {
    drv().link_count++;
    linker_class_options(list);
}
void write_config_word(FILE* out, uint64_t address, uint64_t, uint64_t value) {
    // The write is done outside the assertion, so that it would still happen if DB_ASSERT
    // discarded its argument. An address outside the configuration and ID-location ranges makes it
    // false.
    const bool written = drv().chip && zor_writeConfigWord(out, drv(), address, value);
    DB_ASSERT(written);
}
// Every word of a configuration block of these families is programmed.
void write_padding_word(FILE*, uint64_t) { DB_ASSERT(!"padding word"); }
void set_config_layout(ConfigRegister*) {}
void after_link() {}
void hex_fill_option(arglist* list, uint32_t flags) { zor_hexFillOption(drv(), list, flags); }
void hex_finish_options(arglist* list) { zor_hexFinishOptions(drv(), list); }
void debug_format_options(arglist* list, uint64_t format_bit) { zor_debugFormatOptions(list, format_bit); }
void declare_psects() { zor_declarePsects(drv()); }
void prepare_memory_summary() { zor_prepareMemorySummary(drv()); }
void before_exit(int) {}

void write_startup(FILE* out, int) {
    const DriverState& d = drv();
    if (!d.chip) return;
    ZorStartupFacts f;
    f.chip_name = d.chip->c_name;
    f.arch = zor_arch(d.chip);
    const ChipZor1x& z = d.chip->c_chip.zor1x;
    f.osccal = z.osccal;
    f.osccon = z.osccon;
    f.oschow = z.oschow;
    // A bank size of zero means the chip record gives none, and the initial value in
    // ZorStartupFacts is kept.
    if (z.banksize) f.banksize = z.banksize;
    f.runtime = d.runtime;
    f.errata = d.errata;
    f.debugger = d.debugger;
    f.pragmaconfig = d.pragmaconfig;
    f.reset_addr = zor_mem().reset_addr;
    f.range_removed = zor_mem().range_removed;
    f.codeoffset_given = zor_mem().codeoffset_given;
    f.checksum = d.checksum.text != nullptr;
    f.serial = d.serial_text != nullptr;
    f.reentrant = d.reentrant != 0;
    f.stack_sizes = d.stack_text;
    f.oscval = zor_link().oscval;
    f.resetbits_addr = zor_mem().resetbits_addr;
    // These two sizes come from the symbol table, so they describe the program as last linked.
    f.interrupt = symt_psect_size("intentry") != 0;
    f.powerup = symt_psect_size("powerup") != 0;
    // The range is the one zor_chooseStackRange settled on. If it found none, has_stack_range is
    // false and the two bounds must not be relied on.
    f.has_stack_range = zor_link().has_stack_range;
    f.stack_lo = zor_link().stack_lo;
    f.stack_hi = zor_link().stack_hi;
    const ZorStackSplit split = zor_write_startup_text(out, f);
    // The startup writer divides the stack. Interrupt level 0 gets the main part, and level 1 is
    // set only if the interrupt part is above zero; with nothing allocated, neither level is
    // touched.
    if (!split.allocated) return;
    set_intlevel_stack(0, unsigned(split.main));
    if (split.interrupt > 0) set_intlevel_stack(1, unsigned(split.interrupt));
}
