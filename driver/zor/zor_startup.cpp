// The 10/12/14/16-family runtime startup module: the reset vector, the jump
// to the program's start, oscillator calibration, the saved reset bits and
// the enhanced devices' stack pointer, as assembler text.
#include "zor_startup.h"

#include <cctype>
#include <cstdlib>
#include <strings.h>

#include "alert.h"
#include "chipinfo.h"

namespace {
// These masks are tested against the runtime word in the facts. RT_OSCCAL decides whether the
// oscillator register is written at all, while RT_OSCVAL only decides where the value comes from.
constexpr uint64_t RT_OSCCAL = 0x10000, RT_RESETBITS = 0x20000, RT_DOWNLOAD = 0x40000, RT_FLP = 0x100,
                   RT_OSCVAL = 0x200000;
constexpr uint64_t ERRATA_CLOCKSW = 0x8000;
constexpr uint64_t PRAGMACONFIG_DRIVER = 1;
constexpr uint32_t OSCHOW_CALWORD = 2;

// Which bank the code selected last; the bank bits are only known once set.
struct BankState {
    // -1 means nothing has been selected yet, so the first unforced select of bank 0 clears the
    // whole register instead of single bits.
    int bank = -1;
    bool rp0 = false, rp1 = false, irp = false;
};

// Holds the facts by reference, so it must not outlive them. The split keeps its defaults unless
// write_stack lays out a reentrant stack.
struct Writer {
    FILE* out;
    const ZorStartupFacts& f;
    BankState bs;
    ZorStackSplit split;  // the software-stack sizes the text allocated
};

// This grouping cuts across the baseline one: ARCH_ZOR12E and ARCH_ZOR12IE get the baseline text
// but select banks with movlb.
bool movlb_device(uint32_t arch) {
    return arch == ARCH_ZOR12E || arch == ARCH_ZOR12IE || arch == ARCH_ZOR14E || arch == ARCH_ZOR14EX;
}
bool enhanced(uint32_t arch) { return arch == ARCH_ZOR14E || arch == ARCH_ZOR14EX; }
bool baseline(uint32_t arch) { return arch == ARCH_ZOR12 || arch == ARCH_ZOR12E || arch == ARCH_ZOR12IE; }

// Writes only the instructions that take the recorded state to bank b, then updates the record.
// Pass force where other code may have run since the last select, because the record follows the
// emitted text and not the running program.
void bank_select(Writer& w, int b, bool force) {
    FILE* o = w.out;
    BankState& s = w.bs;
    if (movlb_device(w.f.arch)) {
        if (force || b != s.bank) std::fprintf(o, "\tmovlb\t%d\t\t;select bank %d\n", b, b);
        s.bank = b;
        return;
    }
    const char* r = w.f.arch == ARCH_ZOR12 ? "FSR" : "STATUS";
    auto bit = [&](bool set, int n) { std::fprintf(o, "\t%s\t%s,%d\t\t;select bank %d\n", set ? "bsf" : "bcf", r, n, b); };
    switch (b) {
    case 0:
        if (force || s.bank == -1) {
            std::fprintf(o, "\tclrf\t%s\t\t;select bank %d\n", r, b);
        } else {
            if (s.rp0) bit(false, 5);
            if (s.rp1) bit(false, 6);
        }
        s.rp0 = s.rp1 = false;
        break;
    case 1:
    case 2:
    case 3: {
        // Bit 0 of the bank number goes to register bit 5 and bit 1 to bit 6. Going from bank 1 to
        // bank 2 therefore writes a bcf of bit 5 and a bsf of bit 6.
        const bool want0 = b & 1, want1 = b & 2;
        if (force || s.rp0 != want0) bit(want0, 5);
        if (force || s.rp1 != want1) bit(want1, 6);
        s.rp0 = want0, s.rp1 = want1;
        break;
    }
    // The values 240 to 243 are not direct banks: they change bit 7 alone and leave the recorded
    // rp0 and rp1 as they were.
    case 240:
    case 241:
        if (force || s.irp) std::fprintf(o, "\tbcf\t%s,7\t\t;select indirect bank 0/1\n", r);
        s.irp = false;
        break;
    case 242:
    case 243:
        if (force || !s.irp) std::fprintf(o, "\tbsf\t%s,7\t\t;select indirect bank 2/3\n", r);
        s.irp = true;
        break;
    default: break;
    }
    s.bank = b;
}

// With a bank size of 0x80, address 0x90 lies in bank 1. A bank size of zero yields bank 0 instead
// of a division by zero.
int bank_of(const ZorStartupFacts& f, uint64_t addr) { return f.banksize ? int(addr / f.banksize) : 0; }

void save_resetbits(Writer& w) {
    std::fprintf(w.out, "\n\t; Save the TO, PD bit states before they are cleared by clrwdt instruction\n");
    std::fprintf(w.out, "\tglobal\t___resetbits\n\tglobal\t___powerdown\n\tglobal\t___timeout\n");
    std::fprintf(w.out, "\t___resetbits\tequ\t%lu\n", static_cast<unsigned long>(w.f.resetbits_addr));
    // A bit address is the byte address times eight plus the bit number, so with ___resetbits at
    // 0x70 these become 0x383 and 0x384.
    std::fprintf(w.out, "\t___powerdown\tequ\t(___resetbits*8)+3\n\t___timeout\tequ\t(___resetbits*8)+4\n");
    bank_select(w, 0, true);
    std::fprintf(w.out, "\tmovf STATUS,w\n\tmovwf ___resetbits\n");
}

void init_start(Writer& w) {
    std::fprintf(w.out, "\n\n\tpsect\tinit\nstart:\n");
    // Saving the reset bits already forces bank 0, hence the else. Otherwise the select is forced
    // only when a powerup routine or a code offset means the recorded bank may not hold on arrival
    // at start.
    if (w.f.runtime & RT_RESETBITS)
        save_resetbits(w);
    else if (w.f.powerup || w.f.codeoffset_given)
        bank_select(w, 0, true);
}

void debugger_nop(Writer& w) {
    if (w.f.range_removed || (w.f.debugger >= 4 && w.f.debugger <= 64))
        std::fprintf(w.out, "\tnop\t; NOP inserted due to debugger requirements\n\n");
}

// These labels land in whichever psect was named last, so the callers print this text directly
// after the psect that is to hold them.
const char* const kIntLevels =
    "\tglobal\tintlevel0,intlevel1,intlevel2, intlevel3, intlevel4, intlevel5\n"
    "intlevel0:\nintlevel1:\nintlevel2:\nintlevel3:\nintlevel4:\nintlevel5:\n";
// Used when no stack space is laid out: both bounds are zero and both stack labels share one
// address. It leaves the stack psect current, so a psect directive must follow before any code is
// written.
const char* const kNoStack =
    "\tglobal ___stacklo, ___stackhi\n\t___stacklo\tequ\t0\n\t___stackhi\tequ\t0\n\n"
    "\n\tpsect\tstack,class=STACK,space=2,noexec\n\tglobal ___sp,___int_sp\n\t___sp:\n\t___int_sp:\n";

// The calibration value travels in W from reset_vec to the movwf in reset_wrap or prestart, so
// nothing written between them may change W. Interrupt handling is written only for ARCH_ZOR12IE.
void write_baseline(Writer& w) {
    const ZorStartupFacts& f = w.f;
    FILE* o = w.out;
    std::fprintf(o, "\tSTATUS\tequ\t3\n\tFSR\tequ\t4\nOSCCAL\tequ\t0x%lX\n\n", static_cast<unsigned long>(f.osccal));
    std::fprintf(o,
                 "\tpsect\treset_wrap,class=ENTRY,delta=2\n\tpsect\ttext,class=CODE,delta=2\n"
                 "\tpsect\tfunctab,class=ENTRY,delta=2\n\tpsect\tinit,class=ENTRY,delta=2\n"
                 "\tpsect\tcinit,class=ENTRY,delta=2\n\tpsect\tend_init,class=ENTRY,delta=2\n"
                 "\tpsect\tclrtext,class=ENTRY,delta=2\n\tpsect\tjmp_tab,class=ENTRY,delta=2\n"
                 "\tpsect\tstrings,class=STRING,delta=2\n");
    if (f.arch == ARCH_ZOR12)
        std::fprintf(o, "\n\n");
    else
        std::fprintf(o, "\tpsect\tintentry,class=ENTRY,delta=2\n%s\n", kIntLevels);
    std::fprintf(o, "%s", kNoStack);
    std::fprintf(o, "\tpsect\treset_vec,class=CODE,delta=2\nreset_vec:\n");
    if (f.runtime & RT_OSCVAL)
        std::fprintf(o, "\tmovlw 0%Xh\t;user defined oscillator calibration value\n", f.oscval);
    else if (f.oschow != OSCHOW_CALWORD)
        std::fprintf(o, "\tds 1\t;oscillator constant would be pre-programmed here\n");
    std::fprintf(o, "\tpsect\treset_wrap\nreset_wrap:\n");
    debugger_nop(w);
    const bool intr = f.arch == ARCH_ZOR12IE && f.interrupt;
    // The mask keeps the low nine bits of the target and takes the higher bits from reset_wrap, so
    // the operand stays in the page of the jump. A target with low bits 0x045 and reset_wrap at
    // 0x3FF give 0x245.
    if (intr)
        std::fprintf(o, "\tglobal prestart\n\n; jump around ISR\n\tgoto\tprestart & 0x1FF | (reset_wrap & not 0x1FF)\n\n"
                        "\tpsect\tinit\nprestart:\n");
    if (f.runtime & RT_OSCCAL) {
        // No bank has been selected at this point, so the select is forced. The return to bank 0
        // afterwards is not, and costs no instruction when OSCCAL is in bank 0 already.
        bank_select(w, bank_of(f, f.osccal), true);
        std::fprintf(o, "\tmovwf\t%ld\t\t;calibrate oscillator\n", static_cast<long>(f.osccal));
        bank_select(w, 0, false);
    }
    if (f.powerup) {
        std::fprintf(o, "\tglobal powerup\n\n; Power-up routine detected. Jumping to powerup - assumes powerup will jump back to start\n"
                        "\tgoto\tpowerup & 0x1FF | (reset_wrap & not 0x1FF)\n");
    } else {
        std::fprintf(o, "\t; No powerup routine\n");
        if (intr) std::fprintf(o, "\tglobal start\n\n; jump to start\n\tgoto\tstart & 0x1FF | (reset_wrap & not 0x1FF)\n\n");
    }
    if (f.arch == ARCH_ZOR12IE && !f.interrupt) std::fprintf(o, "\t; No interrupt routine\n");
    init_start(w);
    std::fprintf(o, "\tpsect\tend_init\n");
    bank_select(w, 0, false);
}

// Unlike the baseline text, this one calibrates after start, in end_init, because the value is
// fetched by calling ___osccal_val and not carried in W from the reset vector.
void write_midrange(Writer& w) {
    const ZorStartupFacts& f = w.f;
    FILE* o = w.out;
    if (f.osccal) {
        std::fprintf(o, "\tOSCCAL\tequ\t0x%lX\n", static_cast<unsigned long>(f.osccal));
        // The user's value is stored as a retlw, so a call to ___osccal_val comes back with it in
        // W.
        if (f.runtime & RT_OSCVAL)
            std::fprintf(o, "\tpsect\tosccal,class=CODE,delta=2\nglobal ___osccal_val\n___osccal_val:\n"
                            "\tretlw\t0x%X\t;user defined oscillator constant\n", f.oscval);
        else if (f.oschow != OSCHOW_CALWORD)
            std::fprintf(o, "\tpsect\tosccal,class=CODE,delta=2\nglobal ___osccal_val\n___osccal_val:\n"
                            "\t;oscillator constant would be pre-programmed here\n");
    }
    std::fprintf(o, "\tSTATUS\tequ\t3\n\tPCLATH\tequ\t0Ah\n\n");
    std::fprintf(o,
                 "\tpsect\teeprom_data,class=EEDATA,delta=2,space=3,noexec\n\tpsect\tintentry,class=CODE,delta=2\n"
                 "\tpsect\tfunctab,class=ENTRY,delta=2\n%s\tpsect\tinit,class=CODE,delta=2\n"
                 "\tpsect\tcinit,class=CODE,delta=2\n\tpsect\ttext,class=CODE,delta=2\n"
                 "\tpsect\tend_init,class=CODE,delta=2\n\tpsect\tclrtext,class=CODE,delta=2\n\tFSR\tset\t4\n"
                 "\tpsect\tstrings,class=CODE,delta=2,reloc=256\n\n",
                 kIntLevels);
    std::fprintf(o, "%s", kNoStack);
    std::fprintf(o, "\tpsect\treset_vec\nreset_vec:\n");
    debugger_nop(w);
    if (f.powerup) {
        std::fprintf(o, "\tglobal powerup\n\n; Power-up routine detected. Jumping to powerup - assumes powerup will jump back to start\n"
                        "\tgoto\tpowerup & 0x7FF | (reset_vec & not 0x7FF)\n\n");
    } else {
        std::fprintf(o, "\t; No powerup routine\n");
        // When neither condition holds no jump is written, and execution runs off the end of
        // reset_vec; start then has to be linked where that leads.
        if (f.interrupt || (f.runtime & RT_DOWNLOAD))
            std::fprintf(o, "\tglobal start\n\n; jump to start\n\tgoto\tstart & 0x7FF | (reset_vec & not 0x7FF)\n\n");
    }
    if (!f.interrupt) std::fprintf(o, "\t; No interrupt routine\n");
    init_start(w);
    std::fprintf(o, "\tpsect\tend_init\n");
    if (f.osccal && (f.runtime & RT_OSCCAL)) {
        const int b = bank_of(f, f.osccal);
        bank_select(w, b, false);
        // The exclusive or strips the bank from the address, leaving the offset within the
        // selected bank: 0x90 in bank 1 of 0x80 bytes is written as 0x90 ^ 0x80, which is 0x10.
        std::fprintf(o, "\tfcall\t___osccal_val\nmovwf\t0x%lX ^ 0x%X\n", static_cast<unsigned long>(f.osccal),
                     unsigned(b) * f.banksize);
    }
    bank_select(w, 0, false);
}

void write_stack(Writer& w) {
    const ZorStartupFacts& f = w.f;
    FILE* o = w.out;
    if (!f.has_stack_range) {
        std::fprintf(o, "\tfsr1l\tequ\t6\n\tfsr1h\tequ\t7\n%s", kNoStack);
        return;
    }
    // Both ends are included, so 0x2000 to 0x204F is 80 bytes.
    const int total = int(f.stack_hi - f.stack_lo + 1);
    int sizes[2];
    zor_parse_stack_sizes(f.stack_sizes, total, f.interrupt, sizes);
    std::fprintf(o,
                 "\n;Initialize the stack pointer (FSR1)\n;Stack space: 0%Xh-0%Xh (%d bytes)\n\n\tfsr1l\tequ\t6\n"
                 "\tfsr1h\tequ\t7\n\tglobal ___stacklo, ___stackhi\n\t___stacklo\tequ\t0%Xh\n\t___stackhi\tequ\t0%Xh\n\n",
                 f.stack_lo, f.stack_hi, total, f.stack_lo, f.stack_hi);
    std::fprintf(o, "\n\tpsect\tstack,class=STACK,space=2,noexec\n\tglobal ___sp,___int_sp\n\t___sp:\n");
    // Without a reentrant stack both labels mark the same address and the parsed sizes go unused,
    // although parsing them may already have raised alerts.
    if (!f.reentrant) {
        std::fprintf(o, "\t___int_sp:\n\n");
        return;
    }
    // Reserving the main line's bytes before the label makes the interrupt stack begin right above
    // them.
    std::fprintf(o, "\tds %d\n\n\t___int_sp:\n", sizes[0]);
    w.split.allocated = true;
    w.split.main = sizes[0];
    w.split.interrupt = sizes[1] > 0 ? sizes[1] : 0;
    if (sizes[1] > 0)
        std::fprintf(o, "\tds %d\n\n", sizes[1]);
    else
        std::fprintf(o, "\t;No data stack will be allocated for the interrupt as no interrupt function was detected\n\n");
}

void write_enhanced(Writer& w) {
    const ZorStartupFacts& f = w.f;
    FILE* o = w.out;
    std::fprintf(o, "\tSTATUS\tequ\t3\n\tBSR\tequ\t8\n\tPCLATH\tequ\t0Ah\n");
    if (f.runtime & RT_FLP) std::fprintf(o, "\tGLOBAL\t_HAS_FUNCTIONLEVELPROF_\n\t_HAS_FUNCTIONLEVELPROF_\tequ\t1\n");
    std::fprintf(o,
                 "\tpsect\teeprom_data,class=EEDATA,delta=2,space=3,noexec\n\tpsect\tstrings,class=CODE,delta=2,reloc=256\n"
                 "\tpsect\tintentry,class=CODE,delta=2\n\tpsect\tfunctab,class=ENTRY,delta=2\n%s"
                 "\tpsect\tinit,class=CODE,delta=2\n\tpsect\tcinit,class=CODE,delta=2\n\tpsect\ttext,class=CODE,delta=2\n"
                 "\tpsect\tend_init,class=CODE,delta=2\n\tpsect\tclrtext,class=CODE,delta=2\n\tINDF0\tset\t0\n"
                 "\tINDF1\tset\t1\n\tPCL\tset\t2\n\tSTATUS\tset\t3\n\tFSR0L\tset\t4\n\tFSR0H\tset\t5\n\tFSR1L\tset\t6\n"
                 "\tFSR1H\tset\t7\n\tBSR\tset\t8\n\tWREG\tset\t9\n\tPCLATH\tset\t10\n\tINTCON\tset\t11\n\n",
                 kIntLevels);
    std::fprintf(o, "\tpsect\treset_vec\nreset_vec:\n");
    debugger_nop(w);
    // This comes first after the reset label, ahead of the jump to powerup or start, so that bit 6
    // of OSCCON is set before either runs. The 07Fh mask reduces the address to its offset in the
    // bank.
    if (f.errata & ERRATA_CLOCKSW) {
        std::fprintf(o, "\t; CLOCKSW errata - PC becomes invalid when restoring from an interrupt during a BRA or BRW instruction\n");
        bank_select(w, bank_of(f, f.osccon), true);
        std::fprintf(o, "\tOSCCON\tequ\t0%lXh\n\tbsf\t(OSCCON)&07Fh,6\n\n", static_cast<unsigned long>(f.osccon));
    }
    if (f.powerup)
        std::fprintf(o, "\tglobal powerup\n\n; Power-up routine detected. Jumping to powerup - assumes powerup will jump back to start\n"
                        "\tljmp\tpowerup\n\n");
    else
        std::fprintf(o, "\t; No powerup routine\n\tglobal start\n\n; jump to start\n\tljmp\tstart\n");
    if (!f.interrupt) std::fprintf(o, "\t; No interrupt routine\n");
    init_start(w);
    // The stack text switches to the stack psect, so end_init must be named again before more
    // instructions are written.
    write_stack(w);
    std::fprintf(o, "\tpsect\tend_init\n");
    bank_select(w, 0, false);
}
}  // namespace

// Entries are separated by colons, main line first, and an entry left out counts as automatic.
// With 100 bytes and an interrupt, "auto:40" gives 60 and 40; "30:20" gives just that and leaves
// 50 bytes unassigned.
void zor_parse_stack_sizes(const std::string& text, int total, bool interrupt, int out[2]) {
    int size[2] = {-1, -1};
    int given = 0, autos = 2;
    bool all_auto = true;
    size_t pos = 0;
    // The test lets pos equal the length, so a trailing colon yields one more, empty entry, which
    // is reported as unrecognized. An empty text skips the loop and leaves both sizes automatic.
    for (int i = 0; pos <= text.size() && !text.empty(); i++) {
        size_t end = text.find(':', pos);
        if (end == std::string::npos) end = text.size();
        const std::string e = text.substr(pos, end - pos);
        pos = end + 1;
        if (i >= 2) {
            alert_raise(1456 /* "too many stack size specifiers" */);
            continue;
        }
        if (strcasecmp(e.c_str(), "auto") == 0) continue;
        all_auto = false;
        char* stop = nullptr;
        const long v = e.empty() ? -1 : std::strtol(e.c_str(), &stop, 10);
        // strtol accepts leading blanks and a plus sign, so the first character must also be a
        // digit. The empty test comes first because stop is still null in that case.
        if (e.empty() || *stop || v < 0 || !std::isdigit(static_cast<unsigned char>(e[0]))) {
            alert_raise(1455 /* "unrecognized stack size \"%s\" in \"%s\"" */, e.c_str(), text.c_str());
            continue;
        }
        if (i == 1 && !interrupt) alert_raise(1453 /* "stack size specified for non-existent or unused %s interrupt level" */, "");
        size[i] = int(v);
        given += int(v);
        autos--;
    }
    // Both sizes are dropped together, even if one alone would have fitted, and the whole space is
    // shared out again.
    if (given > total) {
        alert_raise(1454 /* "stack size specified (%d) is greater than available (%d)" */, given, total);
        size[0] = size[1] = -1;
        given = 0;
        autos = 2;
    }
    if (all_auto && !interrupt) {
        out[0] = total;
        out[1] = 0;
        return;
    }
    const int share = autos ? (total - given) / autos : 0;
    const bool main_auto = size[0] < 0, int_auto = size[1] < 0;
    if (main_auto) size[0] = share;
    if (int_auto) size[1] = share;
    // The division may leave a byte over, which goes to an automatic level, the main line first:
    // 81 bytes between two automatic levels become 41 and 40.
    const int rest = total - size[0] - size[1];
    if (main_auto)
        size[0] += rest;
    else if (int_auto)
        size[1] += rest;
    out[0] = size[0];
    out[1] = size[1];
}

// Writes the common declarations, then one family's text, and returns the stack split. The order
// of the text is not the order of execution, since each piece goes into a named psect that the
// linker places.
ZorStackSplit zor_write_startup_text(FILE* out, const ZorStartupFacts& f) {
    Writer w{out, f, {}, {}};
    std::fprintf(out, "\tprocessor\t%s\n\n", f.chip_name.c_str());
    std::fprintf(out,
                 "\tglobal\t_main,start,reset_vec\n\tfnroot\t_main\n\tpsect\tcode,class=CODE,delta=2\n"
                 "\tpsect\tpowerup,class=CODE,delta=2\n\tpsect\treset_vec,class=CODE,delta=2\n"
                 "\tpsect\tmaintext,class=CODE,delta=2\n\tC\tset\t0\n\tZ\tset\t2\n\tPCL\tset\t2\n\tINDF\tset\t0\n\n");
    if (f.pragmaconfig & PRAGMACONFIG_DRIVER)
        std::fprintf(out, "\tpsect\tconfig,class=CONFIG,delta=2,space=%d,noexec\n\tpsect\tidloc,class=IDLOC,delta=2,space=%d,noexec\n", 4, 5);
    if (f.checksum) std::fprintf(out, "\tPSECT\tchecksum,class=CODE,space=0,noexec\n\tGLOBAL\t__checksum0\n__checksum0:\n\n");
    if (f.serial) std::fprintf(out, "\tPSECT\tserial,class=CODE,space=0,noexec\n\tGLOBAL\t__serial0\n__serial0:\n\n");
    if (baseline(f.arch))
        write_baseline(w);
    else if (enhanced(f.arch))
        write_enhanced(w);
    else
        write_midrange(w);
    // Each family writer ends in end_init after selecting bank 0, so this jump is added there and
    // the C start-up code is entered with bank 0 selected.
    std::fprintf(out, "\tglobal start_initialization\n\tljmp start_initialization\t;jump to C runtime clear & initialization\n");
    return w.split;
}
