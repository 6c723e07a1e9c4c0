// 18-family pass options and library names: the library variant chosen by
// dialect, number sizes, errata and optimisation, and the words the code
// generator, the assembler and the hex tools get from the option words.
#include "zor18_passes.h"

#include <string>

#include "alloc.h"
#include "chipinfo.h"
#include "family.h"
#include "memclass.h"
#include "metadata.h"
#include "qvt/pro/chip.h"
#include "drvstate.h"
#include "zor18_link.h"
#include "passes.h"
#include "strcache.h"

namespace {
constexpr uint64_t kOptAsm = 0x1, kOptSpeed = 0x20000, kOptSpace = 0x40000;
constexpr uint64_t kErrata4000 = 0x1, kErrataLfsr = 0x4;
constexpr uint64_t kCcObc = 0x1, kCcTovan = 0x2, kCcTovane = 0x4, kCcPlx = 0x40, kCcIar = 0x80;
constexpr uint64_t kDebuggerFulvor = 0x40;
constexpr uint64_t kEmiWordwrite = 4, kIsaXinst = 1, kCp16 = 1;

constexpr uint64_t kRuntimeClib = 0x4, kRuntimeFlp = 0x100, kRuntimeC90lib = 0x400, kRuntimeDownload = 0x40000;
constexpr uint64_t kErrataBsr15 = 0x20, kErrataBsr63 = 0x80000;

struct PassesState {
    bool setjmp = false;  // the code generator reported setjmp
};
PassesState st;

bool wide(uint64_t size_word) { return (size_word & 0x102) != 0; }  // 32-bit
bool obc_like(const DriverState& d) { return (d.ccmode & (kCcObc | kCcPlx | kCcIar)) != 0; }
bool compat(const DriverState& d) { return (d.ccmode & (kCcTovan | kCcTovane)) != 0; }

// "zor8", the errata character, "l", and "d" for 32-bit doubles.
std::string prefix(const DriverState& d) {
    const bool b4000 = d.errata & kErrata4000, lfsr = d.errata & kErrataLfsr;
    std::string p = "zor8";
    p += b4000 && lfsr ? '4' : lfsr ? '0' : b4000 ? '6' : '2';
    p += 'l';
    p += d.double_ == 2 ? 'd' : '-';
    return p;
}
}  // namespace

const char* zor18_library_name(const DriverState& d, const char* base) {
    const std::string b = base;
    if (b != "zor18-stdlib" && b != "zor18-intlib") return cache_string((prefix(d) + b).c_str());
    std::string name = b;
    if (obc_like(d)) name += std::string("-obc") + (d.double_ == 2 ? "-d32" : "-d24") + (wide(d.float_) ? "-f32" : "-f24");
    else if (compat(d)) name += std::string("-tovan") + (d.cp == kCp16 ? "-p16" : "-p24");
    name += d.opt & kOptSpeed ? "-sp" : "-sz";
    return cache_string(name.c_str());
}

const char* zor18_link_library_name(const DriverState& d, const char* base) {
    return cache_string((prefix(d) + base).c_str());
}

void zor18_codegen_options(const DriverState& d, arglist* list) {
    if (!(d.errata & kErrataLfsr)) arglist_add(list, "-MLFSROK");
    if (wide(d.double_)) arglist_add(list, "-MIEEE_DBL");
    if (wide(d.float_)) arglist_add(list, "-MIEEE_FLT");
    if (d.opt & kOptSpeed) arglist_add(list, "-MSPEEDOPT");
    else if (d.opt & kOptSpace) arglist_add(list, "-MSPACEOPT");
    if (d.emi == kEmiWordwrite) arglist_add(list, "-MEMI_WORD");
    if (d.debugger == kDebuggerFulvor) arglist_add(list, "-PFULVOR=257");
    arglist_addf(list, "-Pcp=%u", d.cp == kCp16 ? 2u : 3u);
    if (compat(d))
        for (const auto& [section, region] : zor18_script_sections())
            arglist_addf(list, "-Psec=%s,%s", section.c_str(), region.c_str());
    arglist_addf(list, "-Perrata=0x%lX", (unsigned long)d.errata);
    // The memory the user's --ram and --rom left, where it is not the device's.
    if (d.chip) {
        const MemClass* abs1 = d.data_space ? find_class(d.data_space, "ABS1") : nullptr;
        if (abs1 && abs1->mc_ranges && class_top(abs1) != d.chip->c_chip.ramsize)
            arglist_addf(list, "-Pramsize=0x%lX", (unsigned long)class_top(abs1));
        const MemClass* code = d.code_space ? find_class(d.code_space, "CODE") : nullptr;
        if (code && code->mc_ranges && class_top(code) != d.chip->c_chip.romtop)
            arglist_addf(list, "-Promsize=0x%lX", (unsigned long)class_top(code));
    }
    if (d.ptr) arglist_add(list, "-Pptr");
}

void zor18_assembler_options(const DriverState& d, arglist* list) {
    if (d.chip) arglist_addf(list, "-mcpu=%s", d.chip->c_name);
    arglist_addf(list, "--errata=%lu", (unsigned long)d.errata);
    if ((d.opt & kOptAsm) && (d.opt & kOptSpeed)) arglist_add(list, "--opt=speed");
    else if ((d.opt & kOptAsm) && (d.opt & kOptSpace)) arglist_add(list, "--opt=space");
    if (d.opt & kOptSpeed) arglist_add(list, "-no_pa");
    if (d.isa == kIsaXinst) arglist_add(list, "--xinst");
}

void zor18_hex_fill_option(const DriverState& d, arglist* list, uint32_t flags) {
    if (!(flags & 0x20)) return;
    if (!d.fill_text) {
        arglist_add(list, "-F0FFFFh");
        return;
    }
    // The value in the form burnix reads as that value ("-F0<hex>h").
    arglist_add(list, burnix_fill_option(d.fill_text));
}

void zor18_debug_format_options(arglist* list, uint64_t format_bit) {
    if (format_bit & 0x4000) arglist_addFirst(list, "--dwarf-addr-size=3");
    if (format_bit & 0x1000) arglist_addFirst(list, "-k");
}

void zor18_parser_options(const DriverState& d, arglist* list) {
    for (const char* w : {"-Gstrings,const", "-M", "-B", "-Y", "-r", "-J"}) arglist_add(list, w);
    if (d.debugger == kDebuggerFulvor) arglist_add(list, "-RI");
    const ChipInfo* chip = d.chip;
    if (!chip) return;
    const ChipIntSrcTable* t = chip->c_chip.zor1x.intsrcs;
    for (uint32_t v = 0; t && t->int_srcs && v < vec_size(t->int_srcs); v++)
        if (const ChipIntSrc* s = chip_intSrc(chip, v); s && s->name) arglist_addf(list, "--irq=%u,%s", s->vector, s->name);
    if (chip->c_chip.zor1x.ivtbase) arglist_addf(list, "--ivtbase=%u", chip_ivtBaseDefault(chip));
}

void zor18_hex_finish_options(const DriverState& d, arglist* list) {
    if (!d.chip) return;
    const uint64_t end = d.chip->c_chip.romtop;
    const MemClass* code = d.code_space ? find_class(d.code_space, "CODE") : nullptr;
    const uint64_t free_top = code ? class_free_top(code) : 0;
    const unsigned long e = (unsigned long)(free_top > end + 1 ? free_top : end);
    if (d.errata & kErrataBsr15) arglist_addf(list, "-find=010F@0-0x%lX/2wtMOVLB#15", e);
    if (d.errata & kErrataBsr63) arglist_addf(list, "-find=013F@0-0x%lX/2wtMOVLB#63", e);
    if (d.runtime & kRuntimeDownload) arglist_addf(list, "-FILL=0xFF@0:0x%lX,data", e);
    if (chip_isJChip(d.chip))
        arglist_addf(list, "-break=%X", unsigned(end + 1));
    else
        arglist_add(list, "-break=300000");
}

Vector* zor18_runtime_sources(DriverState& d, int phase) {
    Vector* v = vec_new();
    auto add = [v](const char* path) {
        RuntimeSource* r = static_cast<RuntimeSource*>(checked_calloc(sizeof(RuntimeSource)));
        r->path = path;
        vec_add(v, r);
    };
    if (phase == 0) {
        if (d.runtime & kRuntimeFlp) {
            d.preprocess_asm = 1;
            for (const char* p : {"zor18/profile/__flp_zor18_data.c", "zor18/profile/__flp_zor18_send_entry.as",
                                  "zor18/profile/__flp_zor18_send_exit.as"})
                add(p);
        } else if (d.debugger == kDebuggerFulvor && d.chip && d.chip->c_arch && d.chip->c_arch->value == ARCH_ZOR18) {
            d.preprocess_asm = 1;
            for (const char* p : {"zor18/fulvor/__obaintpri.as", "zor18/fulvor/__obdata.c", "zor18/fulvor/__obdc18.c"})
                add(p);
        }
    } else if (phase == 1 && st.setjmp && (d.runtime & (kRuntimeClib | kRuntimeC90lib))) {
        add("zor18/__setjmp.c");
    }
    return v;
}

void zor18_read_metadata_flags(DriverState& d) {
    if (!d.metadata) return;
    d.errata |= md_getGenAttr(d.metadata, "any_errata___");
    st.setjmp = md_getGenAttr(d.metadata, "any_setjmp___") != 0;
}

const char* zor18_first_stage_suffix(const DriverState& d) { return compat(d) ? "o" : "parq"; }
int zor18_accepts_linker_script(const DriverState& d) { return compat(d) ? 1 : 0; }

void zor18_passes_reset() { st = PassesState{}; }
