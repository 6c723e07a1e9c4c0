// 18-family runtime startup module: psect declarations, reset vector, the
// top of access RAM, the software-stack layout of the three interrupt
// levels and the jump into the C runtime's initialisation.
#include "zor18_startup.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <vector>

#include "alert.h"
#include "chipinfo.h"
#include "drvstate.h"
#include "main.h"
#include "memclass.h"
#include "metadata.h"
#include "qvt/pro/chip.h"
#include "reg.h"
#include "strcache.h"
#include "zor18_link.h"
#include "zor18_setup.h"

namespace {

// Writes the assembler source of the runtime startup module from a StartupFacts record.
// zor18_startup_facts collects the facts from the driver state and a previous link, and
// write_startup_text prints them section by section. The interrupt levels found along the way are
// kept in the file-wide st, because the reset vector and the stack layout both depend on them.
// They accumulate from one write to the next until startup_reset clears them. split_stack_sizes is
// the arithmetic part: it turns the user's size list into byte counts for main line, low and high
// priority.
struct StartupState {
    uint32_t levels = 0;  // 0x1 low-priority code, 0x2 high-priority code, 0x4 vectored
};
StartupState st;

// Bits tested in StartupFacts::runtime. The first makes write_head define _HAS_FUNCTIONLEVELPROF_,
// the second forces the jump to start even when no interrupt code exists.
constexpr uint64_t kRuntimeFlp = 0x100, kRuntimeDownload = 0x40000;
// Bits tested in StartupFacts::errata. The first replaces the lfsr instruction in write_start, the
// second puts a nop at the reset vector.
constexpr uint64_t kErrataLfsr = 0x4, kErrataReset = 0x10;
// StartupFacts::debugger defaults to the same value, so facts left at their defaults get no
// debugger nop.
constexpr uint64_t kDebuggerNone = 1;

// Psects the code generator and the runtime place, declared up front.
const char* const kDataPsects[] = {
    "const,class=CONST,delta=1,reloc=2,noexec",
    "smallconst,class=SMALLCONST,delta=1,reloc=2,noexec",
    "mediumconst,class=MEDIUMCONST,delta=1,reloc=2,noexec",
    "rbss,class=COMRAM,space=1,noexec",
    "bss,class=RAM,space=1,noexec",
    "rdata,class=COMRAM,space=1,noexec",
    "irdata,class=CODE,space=0,reloc=2,noexec",
    "bss,class=RAM,space=1,noexec",
    "data,class=RAM,space=1,noexec",
    "idata,class=CODE,space=0,reloc=2,noexec",
    "nvrram,class=COMRAM,space=1,noexec",
    "nvbit,class=COMRAM,bit,space=1,noexec",
    "temp,ovrld,class=COMRAM,space=1,noexec",
    "struct,ovrld,class=COMRAM,space=1,noexec",
    "rbit,class=COMRAM,bit,space=1,noexec",
    "bigbss,class=BIGRAM,space=1,noexec",
    "bigdata,class=BIGRAM,space=1,noexec",
    "ibigdata,class=CODE,space=0,reloc=2,noexec",
    "farbss,class=FARRAM,space=0,reloc=2,delta=1,noexec",
    "nvFARRAM,class=FARRAM,space=0,reloc=2,delta=1,noexec",
    "fardata,class=FARRAM,space=0,reloc=2,delta=1,noexec",
    "ifardata,class=CODE,space=0,reloc=2,delta=1,noexec",
};
// The order matters: write_psects emits the intlevel labels straight after this list, so they land
// in whichever psect comes last, here text.
const char* const kCodePsects[] = {"reset_vec", "powerup", "init", "text"};
const char* const kInterruptPsects[] = {"intcode", "intcode_body", "intcodelo", "intret", "intentry"};

// Accepts digits only, so "-5", "+5", " 5" and the empty string fail. A parsed size therefore
// cannot be negative and be mistaken for the -1 that marks an unset level. Length is not limited
// here; the caller caps long numbers.
bool decimal(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

void write_head(FILE* out, const StartupFacts& f) {
    std::fprintf(out, "\tprocessor\t%s\n", f.chip_name.c_str());
    std::fprintf(out, "\tinclude \"%s.cgen.inc\"\n\n", f.include_path.c_str());
    if (f.has_extmem) std::fprintf(out, "GLOBAL ___extmem_base\n___extmem_base EQU %lu\n\n", (unsigned long)f.extmem_start);
    if (f.runtime & kRuntimeFlp) std::fputs("\tGLOBAL\t_HAS_FUNCTIONLEVELPROF_\n\t_HAS_FUNCTIONLEVELPROF_\tequ\t1\n", out);
    // The label sits at the start of its own psect, so the symbol gives the address where the
    // checksum is placed. The serial number below works the same way.
    if (f.checksum) std::fputs("\tPSECT\tchecksum,class=CODE,space=0,noexec\n\tGLOBAL\t__checksum0\n__checksum0:\n\n", out);
    if (f.serial) std::fputs("\tPSECT\tserial,class=CODE,space=0,noexec\n\tGLOBAL\t__serial0\n__serial0:\n\n", out);
    std::fputs("\tGLOBAL\t_main,start\n\tFNROOT\t_main\n\n\tzor18cxx\tequ\t1\n\n", out);
    if (f.j_series) std::fputs("\tpsect\tjflash_buffer,class=CODE,space=0,noexec\n", out);
}

void write_psects(FILE* out, const StartupFacts& f) {
    for (const char* p : kDataPsects) std::fprintf(out, "\tpsect\t%s\n", p);
    std::fputs("\n", out);
    for (const char* p : kCodePsects) std::fprintf(out, "\tpsect\t%s,class=CODE,delta=1,reloc=2\n", p);
    // No space is reserved between these labels, so all four mark the same address.
    std::fputs("GLOBAL\tintlevel0,intlevel1,intlevel2\nintlevel0:\nintlevel1:\nintlevel2:\nGLOBAL\tintlevel3\nintlevel3:\n", out);
    std::fputs("\tpsect\tclrtext,class=CODE,delta=1,reloc=2\n\n", out);
    std::fprintf(out, "\tpsect\tconfig,class=CONFIG,delta=1,space=%d,noexec\n\tpsect\tidloc,class=IDLOC,delta=1,space=%d,noexec\n",
                 4, 5);
    // Vectored chips get neither the fixed interrupt psects nor the register save area.
    if (!f.arch_18v) {
        for (const char* p : kInterruptPsects) std::fprintf(out, "\tpsect\t%s,class=CODE,delta=1,reloc=2\n", p);
        std::fputs("\tpsect\tintsave_regs,class=BIGRAM,space=1\n\n", out);
    }
    if (f.eeprom_space) std::fputs("\tpsect\teeprom_data,class=EEDATA,delta=1,noexec\n", out);
    // The psect's attributes were already given in kDataPsects, so naming it is enough to return
    // to it and put the label there. With no free space in the class the label is left out.
    if (f.smallconst_free) std::fputs("\tpsect\tsmallconst\n\tGLOBAL\t__smallconst\n__smallconst:\n", out);
    if (f.mediumconst_free) std::fputs("\tpsect\tmediumconst\n\tGLOBAL\t__mediumconst\n__mediumconst:\n", out);
    std::fputs("\tPSECT\tramtop,class=RAM,noexec\n\tGLOBAL\t__S1\t\t\t; top of RAM usage\n\tGLOBAL\t__ramtop\n"
               "\tGLOBAL\t__LRAM,__HRAM\n__ramtop:\n\n",
               out);
}

// Must run before write_reset_vector and write_stack, which read st.levels. Bits are only ORed in,
// so a level seen in an earlier write stays set. A vectored chip gets 0x4 and returns before the
// priority bits, whatever the intcode psects hold.
void note_levels(const StartupFacts& f) {
    if (f.arch_18v) {
        st.levels |= 0x4;
        return;
    }
    if (f.intcode_used) st.levels |= 0x2;
    if (f.intcodelo_used) st.levels |= 0x1;
}

void write_reset_vector(FILE* out, const StartupFacts& f) {
    std::fputs("\tpsect\treset_vec\nreset_vec:\n", out);
    // The debugger test comes first, so a chip with both conditions still gets one nop, not two.
    if (f.debugger != kDebuggerNone) std::fputs("\tnop\t; NOP inserted due to debugger requirements\n\n", out);
    else if (f.errata & kErrataReset) std::fputs("\tnop\t; NOP for reset vector (precedes GOTO instruction)\n", out);
    if (f.powerup_used) {
        std::fputs("\tglobal powerup\n\n; Power-up routine detected. Jumping to powerup - assumes powerup will jump back "
                   "to start\n\tgoto\tpowerup\n",
                   out);
    } else {
        std::fputs("\t; No powerup routine\n", out);
        // With a powerup routine, that routine is expected to jump to start itself. Otherwise the
        // jump is written when an interrupt level is in use or the download bit is set; in the
        // remaining case no goto is emitted.
        if (st.levels || (f.runtime & kRuntimeDownload)) std::fputs("\tglobal start\n\n; jump to start\n\tgoto start\n", out);
    }
    if (!st.levels) std::fputs("\t; No interrupt routine\n", out);
    // The symbol is the first address past access RAM: a comram_top of 0x5F gives 96.
    std::fprintf(out, "\tGLOBAL __accesstop\n__accesstop EQU %u\n", unsigned(f.comram_top + 1));
}

// Stops after the global line so that each branch of write_stack can place the three labels
// itself, together or with space between them.
const char* const kStackLabels = "\n\tpsect\tstack,class=STACK,space=2,noexec\n\tglobal ___sp,___inthi_sp,___intlo_sp\n";

// Lays out the stack psect in the order main line, high priority, low priority, which differs from
// the index order of sizes (0 main, 1 low, 2 high). Without a stack range, or without a software
// stack, the three labels coincide and no space is reserved.
void write_stack(FILE* out, const StartupFacts& f) {
    if (!f.has_stack_range) {
        std::fputs("\n;Initialize the stack pointer (FSR1)\n\tglobal stacklo, stackhi\n\tstacklo\tequ\t0\n\tstackhi\tequ\t0\n\n", out);
        std::fprintf(out, "%s___sp:\n___inthi_sp:\n___intlo_sp:\n", kStackLabels);
        return;
    }
    int sizes[3] = {0, 0, 0};
    // Runs before the software_stack test, so alerts about the size list are raised even when the
    // sizes then go unused.
    split_stack_sizes(f.stack_sizes, int(f.stack_last - f.stack_first + 1), st.levels, f.reported_interrupts, sizes);
    std::fprintf(out, "\n;Initialize the stack pointer (FSR1)\n\tglobal stacklo, stackhi\n\tstacklo\tequ\t0%Xh\n\tstackhi\tequ\t0%Xh\n\n",
                 unsigned(f.stack_first), unsigned(f.stack_last));
    if (!f.software_stack) {
        std::fprintf(out, "%s___sp:\n___inthi_sp:\n___intlo_sp:\n\n", kStackLabels);
        return;
    }
    std::fprintf(out, "%s___sp:\n\nds %d\n\n___inthi_sp:\n", kStackLabels, sizes[0]);
    set_intlevel_stack(0, unsigned(sizes[0]));
    // An empty level reserves nothing, so ___inthi_sp and ___intlo_sp get the same address.
    if (sizes[2] < 1) {
        std::fputs("\n; No data stack was needed for the high interrupt function\n\n", out);
    } else {
        std::fprintf(out, "\nds %d\n\n", sizes[2]);
        set_intlevel_stack(2, unsigned(sizes[2]));
    }
    std::fputs("___intlo_sp:\n", out);
    if (sizes[1] > 0) {
        std::fprintf(out, "\nds %d\n\n", sizes[1]);
        set_intlevel_stack(1, unsigned(sizes[1]));
    } else {
        std::fputs("\n; No data stack was needed for the low interrupt function\n\n", out);
    }
}

void write_start(FILE* out, const StartupFacts& f) {
    std::fputs("\n\n\tpsect\tinit\nstart:\n", out);
    if (f.has_stack_range && f.software_stack) {
        const unsigned long a = (unsigned long)f.stack_first;
        // Loads FSR1 with the first stack address. Under the erratum the two halves are moved in
        // separately through fsr1l and fsr1h instead of using lfsr.
        if (f.errata & kErrataLfsr)
            std::fprintf(out, "\tmovlw\tlow(%lu)\n\tmovwf\tfsr%dl\n\tmovlw\thigh(%lu)\n\tmovwf\tfsr%dh\n", a, 1, a, 1);
        else std::fprintf(out, "\tlfsr\t%d,%lu\n", 1, a);
    }
    std::fputs("\tglobal start_initialization\n\tgoto start_initialization\t;jump to C runtime clear & initialization\n", out);
}

}  // namespace

// Each size may be a number, "auto" or absent; the last two share what the numbers leave. With
// 1001 bytes and "100:auto:auto", two levels are unset, each gets 901 / 2 = 450, and the odd byte
// goes to the first of them, giving 100, 451, 450.
void split_stack_sizes(const std::string& text, int available, uint32_t levels, uint32_t reported, int out[3]) {
    int size[3] = {-1, -1, -1};  // -1: unset
    int total = 0, unset = 3;
    bool any_given = false;  // a number or a bad item
    size_t start = 0;
    // Setting start past the end stops the loop after the last item. After a trailing colon start
    // equals the size, so one more, empty item is read and reported as unrecognized.
    for (int index = 0; !text.empty() && start <= text.size(); index++) {
        size_t colon = text.find(':', start);
        const std::string item = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        start = colon == std::string::npos ? text.size() + 1 : colon + 1;
        if (index >= 3) {
            alert_raise(1456 /* "too many stack size specifiers" */);
            break;
        }
        if (strcasecmp(item.c_str(), "auto") == 0) continue;
        any_given = true;
        if (!decimal(item)) {
            alert_raise(1455 /* "unrecognized stack size \"%s\" in \"%s\"" */, item.c_str(), text.c_str());
            // The level stays unset and later takes an automatic share.
            continue;
        }
        // Longer numbers than any data space are simply too big.
        const long n = item.size() > 9 ? 999999999L : std::strtol(item.c_str(), nullptr, 10);
        size[index] = int(n);
        total += size[index];
        unset--;
        const uint32_t bit = index == 1 ? 0x1 : 0x2;
        // Index 1 is low priority and index 2 high. The alert does not discard the size, which
        // stays in the split.
        if (index > 0 && !(levels & bit) && !(reported & bit))
            alert_raise(1453 /* "stack size specified for non-existent or unused %s interrupt level" */,
                        index == 1 ? "low priority" : "high priority");
    }
    // An oversized list is dropped as a whole, and the three levels are then shared out as if
    // automatic.
    if (total > available) {
        alert_raise(1454 /* "stack size specified (%d) is greater than available (%d)" */, total, available);
        size[0] = size[1] = size[2] = -1;
        total = 0;
        unset = 3;
    }
    // With no numbers given and no priority level in use, main line takes the whole stack instead
    // of a third.
    if (!any_given && !((levels | reported) & 0x3)) {
        out[0] = available;
        out[1] = out[2] = 0;
        return;
    }
    const int share = unset ? (available - total) / unset : 0;
    int first_unset = -1;
    for (int i = 0; i < 3; i++) {
        if (size[i] >= 0) continue;
        if (first_unset < 0) first_unset = i;
        size[i] = share;
    }
    const int left = available - size[0] - size[1] - size[2];
    // Covers the remainder of the division. When all three sizes were given, first_unset is still
    // -1 and spare bytes stay unassigned.
    if (first_unset >= 0) size[first_unset] += left;
    for (int i = 0; i < 3; i++) out[i] = size[i];
}

// The order is fixed: note_levels must come before the reset vector and the stack, and the psects
// are declared with their attributes before later sections select them by name.
void write_startup_text(FILE* out, const StartupFacts& f) {
    write_head(out, f);
    write_psects(out, f);
    note_levels(f);
    write_reset_vector(out, f);
    write_stack(out, f);
    write_start(out, f);
}

StartupFacts zor18_startup_facts(const DriverState& d, const PreviousLink& link) {
    StartupFacts f;
    const ChipInfo* chip = d.chip;
    // Without a chip the defaults are returned, with empty names and no stack range.
    if (!chip) return f;
    f.chip_name = chip->c_name;
    const char* base = chip->c_alias && *chip->c_alias ? chip->c_alias : chip->c_name;
    const char* inc = reg_instdir(REG_INC);
    f.include_path = cache_sprintf("%s/proc/%s", inc ? inc : "", cache_toLower(base));
    const ChipDevice& c = chip->c_chip;
    f.has_extmem = !(c.extmem.lo == 0 && c.extmem.hi == 0);
    f.extmem_start = c.extmem.lo;
    f.j_series = chip_isJChip(chip) != 0;
    f.arch_18v = chipinfo_isArch(chip, ARCH_ZOR18V) != 0;
    f.runtime = d.runtime;
    f.errata = d.errata;
    f.debugger = d.debugger;
    f.checksum = d.checksum.text != nullptr;
    f.serial = d.serial_text != nullptr;
    f.eeprom_space = find_memory_space(d.spaces, "eedata") != nullptr;
    const MemClass* small = d.code_space ? find_class(d.code_space, "SMALLCONST") : nullptr;
    const MemClass* medium = d.code_space ? find_class(d.code_space, "MEDIUMCONST") : nullptr;
    f.smallconst_free = small && class_free_size(small) > 0;
    f.mediumconst_free = medium && class_free_size(medium) > 0;
    f.intcode_used = link_psect_size(link, "intcode") > 0;
    f.intcodelo_used = link_psect_size(link, "intcodelo") > 0;
    f.powerup_used = link_psect_size(link, "powerup") > 0;
    const MemClass* comram = d.data_space ? find_class(d.data_space, "COMRAM") : nullptr;
    // Falls back to the chip's common range when the COMRAM class is missing or has no ranges
    // left.
    f.comram_top = comram && comram->mc_ranges ? class_top(comram) : c.common.hi;
    uint32_t first = 0, last = 0;
    f.has_stack_range = zor18_stack_range(&first, &last);
    f.stack_first = first;
    f.stack_last = last;
    f.software_stack = zor18_software_stack(d);
    if (d.metadata) f.reported_interrupts = uint32_t(md_getGenAttr(d.metadata, "any_interrupts___"));
    f.stack_sizes = d.stack_text;  // the text after the stack model's ":"
    return f;
}

uint32_t startup_interrupt_levels() { return st.levels; }

void startup_reset() { st = StartupState{}; }
